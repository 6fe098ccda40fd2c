// The app's map page on Leaflet. No tile server is reached: a grid layer draws each tile on
// a canvas. The app drives the page through window.talvoMap; every answer and event is
// posted over the web view's message channel as JSON text.
(function () {
  'use strict';
  var RADIUS_M = 5000;
  var places = Array.isArray(window.talvoPlaces) ? window.talvoPlaces : [];
  var map = null;
  var interactive = false;
  var moving = false;  // a move asked by the app, not by the user

  function post(message) {
    if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(message));
  }
  function reply(request, type) {
    post({ version: 1, type: type, requestId: request.requestId, payload: {} });
  }
  function commandError(request, code, text) {
    var id = request && typeof request.requestId === 'string' && request.requestId ? request.requestId : 'unknown';
    post({ version: 1, type: 'map.commandError', requestId: id, payload: { code: code, message: text } });
  }

  var DrawnTiles = L.GridLayer.extend({
    createTile: function (coords) {
      var tile = document.createElement('canvas');
      var size = this.getTileSize();
      tile.width = size.x;
      tile.height = size.y;
      var c = tile.getContext('2d');
      c.fillStyle = '#e8eef2';
      c.fillRect(0, 0, size.x, size.y);
      c.strokeStyle = '#c9d4dc';
      for (var i = 0; i <= size.x; i += size.x / 4) {
        c.beginPath(); c.moveTo(i + 0.5, 0); c.lineTo(i + 0.5, size.y); c.stroke();
        c.beginPath(); c.moveTo(0, i + 0.5); c.lineTo(size.x, i + 0.5); c.stroke();
      }
      return tile;
    }
  });

  function centre() {
    var c = map.getCenter();
    return { latitude: c.lat, longitude: c.lng };
  }

  function select(point) {
    var best = null, bestDistance = Infinity;
    places.forEach(function (place) {
      var d = map.distance([point.latitude, point.longitude], [place.latitude, place.longitude]);
      if (d < bestDistance) { best = place; bestDistance = d; }
    });
    if (!best || bestDistance > RADIUS_M) {
      post({ version: 1, type: 'map.error',
             payload: { code: 'geocoding_failed', message: 'No address was found for this place.' } });
      return;
    }
    post({ version: 1, type: 'map.selectionResolved', payload: {
      latitude: point.latitude, longitude: point.longitude,
      formatted: best.formatted, area: best.area, city: best.city } });
  }

  function create(latitude, longitude) {
    map = L.map('map', { attributionControl: false, zoomControl: interactive,
                         dragging: interactive, scrollWheelZoom: interactive,
                         doubleClickZoom: interactive, keyboard: interactive, touchZoom: interactive,
                         boxZoom: interactive });
    new DrawnTiles({ maxZoom: 22 }).addTo(map);
    places.forEach(function (place) {
      L.circleMarker([place.latitude, place.longitude], { radius: 5, color: '#5b7083', weight: 2 })
        .bindTooltip(place.area, { permanent: true, direction: 'right' }).addTo(map);
    });
    var pin = L.circleMarker([latitude, longitude], { radius: 8, color: '#d64545', fillOpacity: 0.9 }).addTo(map);
    map.on('move', function () { pin.setLatLng(map.getCenter()); });
    map.on('moveend', function () {
      if (moving || !interactive) return;
      post({ version: 1, type: 'map.cameraChanged', payload: centre() });
    });
    map.on('click', function (event) {
      if (!interactive) return;
      moving = true;
      map.setView(event.latlng, map.getZoom(), { animate: false });
      moving = false;
      var point = { latitude: event.latlng.lat, longitude: event.latlng.lng };
      post({ version: 1, type: 'map.cameraChanged', payload: point });
      select(point);
    });
    map.setView([latitude, longitude], 15, { animate: false });
  }

  function checked(request, type) {
    if (!request || request.version !== 1 || request.type !== type || typeof request.requestId !== 'string' ||
        typeof request.payload !== 'object' || request.payload === null) {
      commandError(request, 'invalid_request', 'The map request is invalid.');
      return false;
    }
    return true;
  }

  window.talvoMap = Object.freeze({
    initialize: function (request) {
      if (!checked(request, 'map.initialize.request')) return;
      if (map) { commandError(request, 'already_initialized', 'The map is already initialized.'); return; }
      interactive = request.payload.interactive === true;
      create(request.payload.latitude, request.payload.longitude);
      reply(request, 'map.initialize.result');
    },
    moveTo: function (request) {
      if (!checked(request, 'map.move.request')) return;
      if (!map) { commandError(request, 'not_initialized', 'The map is not initialized.'); return; }
      var p = request.payload;
      moving = true;
      map.setView([p.latitude, p.longitude], p.zoom, { animate: false });
      moving = false;
      reply(request, 'map.move.result');
    },
    dispose: function (request) {
      if (!checked(request, 'map.close.request')) return;
      if (map) { map.remove(); map = null; }
      reply(request, 'map.close.result');
    }
  });

  post({ version: 1, type: 'map.ready' });
})();
