// The app's map page on Leaflet. Tiles and address look-ups come from the page's own origin
// ("tiles/{z}/{x}/{y}.png", "reverse?lat=&lon="), which the app answers from the addresses it
// was built with; a drawn grid shows under the tiles until they arrive. The app drives the
// page through window.talvoMap; every answer and event is posted over the web view's message
// channel as JSON text.
(function () {
  'use strict';
  var map = null;
  var interactive = false;
  var moving = false;  // a move asked by the app, not by the user
  var lookup = 0;      // the latest look-up; an older answer is dropped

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

  function unresolved() {
    post({ version: 1, type: 'map.error',
           payload: { code: 'geocoding_failed', message: 'No address was found for this place.' } });
  }

  function text(value) { return typeof value === 'string' ? value : ''; }

  // Resolves the point to an address through the app; only the latest look-up answers.
  function select(point) {
    var mine = ++lookup;
    var request = new XMLHttpRequest();
    request.open('GET', 'reverse?lat=' + encodeURIComponent(point.latitude) +
                 '&lon=' + encodeURIComponent(point.longitude));
    request.timeout = 15000;
    request.onload = function () {
      if (mine !== lookup) return;
      var answer = null;
      try { answer = request.status === 200 ? JSON.parse(request.responseText) : null; } catch (e) { answer = null; }
      if (!answer || !text(answer.formatted)) { unresolved(); return; }
      post({ version: 1, type: 'map.selectionResolved', payload: {
        latitude: point.latitude, longitude: point.longitude,
        formatted: text(answer.formatted), area: text(answer.area), city: text(answer.city) } });
    };
    request.onerror = request.ontimeout = function () { if (mine === lookup) unresolved(); };
    request.send();
  }

  // The user (or the app on the user's behalf) put the map somewhere new.
  function settled() {
    if (!interactive) return;
    var point = centre();
    post({ version: 1, type: 'map.cameraChanged', payload: point });
    select(point);
  }

  function create(latitude, longitude) {
    map = L.map('map', { attributionControl: false, zoomControl: interactive,
                         dragging: interactive, scrollWheelZoom: interactive,
                         doubleClickZoom: interactive, keyboard: interactive, touchZoom: interactive,
                         boxZoom: interactive });
    new DrawnTiles({ maxZoom: 22 }).addTo(map);
    L.tileLayer('tiles/{z}/{x}/{y}.png', { maxZoom: 22, maxNativeZoom: 19 }).addTo(map);
    var pin = L.circleMarker([latitude, longitude], { radius: 8, color: '#d64545', fillOpacity: 0.9 }).addTo(map);
    map.on('move', function () { pin.setLatLng(map.getCenter()); });
    map.on('moveend', function () { if (!moving) settled(); });
    map.on('click', function (event) {
      if (!interactive) return;
      moving = true;
      map.setView(event.latlng, map.getZoom(), { animate: false });
      moving = false;
      settled();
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
      // The first centre is a choice too: its address shows without a move.
      settled();
    },
    moveTo: function (request) {
      if (!checked(request, 'map.move.request')) return;
      if (!map) { commandError(request, 'not_initialized', 'The map is not initialized.'); return; }
      var p = request.payload;
      moving = true;
      map.setView([p.latitude, p.longitude], p.zoom, { animate: false });
      moving = false;
      reply(request, 'map.move.result');
      settled();
    },
    dispose: function (request) {
      if (!checked(request, 'map.close.request')) return;
      if (map) { map.remove(); map = null; }
      reply(request, 'map.close.result');
    }
  });

  post({ version: 1, type: 'map.ready' });
})();
