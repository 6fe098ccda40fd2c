// The app's map page: a canvas drawn from a grid of our own (no tile server), driven by
// the app through window.talvoMap and answering over the web view's message channel.
(function () {
  'use strict';
  var canvas = document.getElementById('map');
  var context = canvas.getContext('2d');
  var state = { ready: false, latitude: 0, longitude: 0, zoom: 15, interactive: false, places: [] };
  var RADIUS_M = 5000;

  function post(message) {
    if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(message));
  }
  function reply(request, type) {
    post({ version: 1, type: type, requestId: request.requestId, payload: {} });
  }
  function commandError(request, code, text) {
    post({ version: 1, type: 'map.commandError', requestId: String(request && request.requestId || 'unknown'),
           payload: { code: code, message: text } });
  }

  // Web Mercator pixels at the current zoom (256 px tiles).
  function project(lat, lng, zoom) {
    var scale = 256 * Math.pow(2, zoom);
    var s = Math.sin(lat * Math.PI / 180);
    return { x: (lng + 180) / 360 * scale, y: (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * scale };
  }
  function unproject(x, y, zoom) {
    var scale = 256 * Math.pow(2, zoom);
    var lng = x / scale * 360 - 180;
    var n = Math.PI - 2 * Math.PI * y / scale;
    return { latitude: 180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n))), longitude: lng };
  }
  function distanceMetres(a, b) {
    var r = 6371000, p = Math.PI / 180;
    var dLat = (b.latitude - a.latitude) * p, dLng = (b.longitude - a.longitude) * p;
    var h = Math.sin(dLat / 2) * Math.sin(dLat / 2) +
            Math.cos(a.latitude * p) * Math.cos(b.latitude * p) * Math.sin(dLng / 2) * Math.sin(dLng / 2);
    return 2 * r * Math.asin(Math.sqrt(h));
  }

  function draw() {
    var w = canvas.width = canvas.clientWidth, h = canvas.height = canvas.clientHeight;
    var centre = project(state.latitude, state.longitude, state.zoom);
    var left = centre.x - w / 2, top = centre.y - h / 2;
    context.fillStyle = '#e8eef2';
    context.fillRect(0, 0, w, h);
    context.strokeStyle = '#c9d4dc';
    context.lineWidth = 1;
    for (var x = Math.floor(left / 64) * 64; x < left + w; x += 64) {
      context.beginPath(); context.moveTo(x - left + 0.5, 0); context.lineTo(x - left + 0.5, h); context.stroke();
    }
    for (var y = Math.floor(top / 64) * 64; y < top + h; y += 64) {
      context.beginPath(); context.moveTo(0, y - top + 0.5); context.lineTo(w, y - top + 0.5); context.stroke();
    }
    context.fillStyle = '#5b7083';
    context.font = '12px sans-serif';
    state.places.forEach(function (place) {
      var p = project(place.latitude, place.longitude, state.zoom);
      var px = p.x - left, py = p.y - top;
      if (px < -50 || py < -50 || px > w + 50 || py > h + 50) return;
      context.beginPath(); context.arc(px, py, 4, 0, 2 * Math.PI); context.fill();
      context.fillText(place.area, px + 6, py - 6);
    });
    context.fillStyle = '#d64545';
    context.beginPath(); context.arc(w / 2, h / 2, 7, 0, 2 * Math.PI); context.fill();
  }

  function select(point) {
    var best = null, bestDistance = Infinity;
    state.places.forEach(function (place) {
      var d = distanceMetres(point, place);
      if (d < bestDistance) { best = place; bestDistance = d; }
    });
    if (!best || bestDistance > RADIUS_M) {
      post({ version: 1, type: 'map.error', payload: { code: 'geocoding_failed', message: 'No address was found for this place.' } });
      return;
    }
    post({ version: 1, type: 'map.selectionResolved', payload: {
      latitude: point.latitude, longitude: point.longitude,
      formatted: best.formatted, area: best.area, city: best.city } });
  }

  canvas.addEventListener('click', function (event) {
    if (!state.ready || !state.interactive) return;
    var rect = canvas.getBoundingClientRect();
    var centre = project(state.latitude, state.longitude, state.zoom);
    var point = unproject(centre.x + event.clientX - rect.left - rect.width / 2,
                          centre.y + event.clientY - rect.top - rect.height / 2, state.zoom);
    state.latitude = point.latitude;
    state.longitude = point.longitude;
    draw();
    post({ version: 1, type: 'map.cameraChanged', payload: { latitude: point.latitude, longitude: point.longitude } });
    select(point);
  });
  window.addEventListener('resize', draw);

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
      var p = request.payload;
      state.latitude = p.latitude; state.longitude = p.longitude; state.interactive = p.interactive === true;
      state.ready = true;
      draw();
      reply(request, 'map.initialize.result');
    },
    moveTo: function (request) {
      if (!checked(request, 'map.move.request')) return;
      var p = request.payload;
      state.latitude = p.latitude; state.longitude = p.longitude; state.zoom = p.zoom;
      draw();
      reply(request, 'map.move.result');
    },
    dispose: function (request) {
      if (!checked(request, 'map.close.request')) return;
      state.ready = false;
      reply(request, 'map.close.result');
    }
  });

  state.places = Array.isArray(window.talvoPlaces) ? window.talvoPlaces : [];
  post({ version: 1, type: 'map.ready' });
})();
