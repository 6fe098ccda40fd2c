// The places a selection resolves to (the nearest within 5 km).
window.talvoPlaces = [
  {
    "latitude": 30.0444,
    "longitude": 31.2357,
    "formatted": "Tahrir Square, Downtown, Cairo",
    "area": "Downtown",
    "city": "Cairo"
  },
  {
    "latitude": 30.0626,
    "longitude": 31.2197,
    "formatted": "26th of July Street, Zamalek, Cairo",
    "area": "Zamalek",
    "city": "Cairo"
  },
  {
    "latitude": 30.0131,
    "longitude": 31.2089,
    "formatted": "Nile Corniche, Giza",
    "area": "Dokki",
    "city": "Giza"
  },
  {
    "latitude": 31.2001,
    "longitude": 29.9187,
    "formatted": "Corniche Road, Alexandria",
    "area": "Raml Station",
    "city": "Alexandria"
  }
];
