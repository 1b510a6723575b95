// Polls the status XML every 2000 ms and fills the elements whose ids are
// the property names. The server escapes values for this use, so a value is
// inserted as HTML as it stands.
(function () {
    "use strict";
    var POLL_MS = 2000;
    var timer = null;

    function valueOf(list, name) {
        for (var i = 0; i < list.length; i++)
            if (list[i].getAttribute("name") === name) return list[i].textContent;
        return "";
    }

    function show(doc) {
        var root = doc.getElementsByTagName("resultset")[0] || doc.getElementsByTagName("serialized")[0];
        if (!root) throw new Error("the reply holds no status");
        var items = root.getElementsByTagName("string");
        for (var i = 0; i < items.length; i++) {
            var el = document.getElementById(items[i].getAttribute("name"));
            if (el) el.innerHTML = items[i].textContent;
        }
        document.title = valueOf(items, "m_general_siteName") + " " + valueOf(items, "m_general_localIP") +
            " - Mosaro from Ardentis";
        document.getElementById("loading").hidden = true;
    }

    function fail(text) {
        if (timer) clearTimeout(timer);
        timer = null;
        var box = document.getElementById("status-error");
        var span = document.createElement("span");
        span.textContent = text;
        box.innerHTML = "Could not get status information: <br />" + span.innerHTML;
        box.hidden = false;
        document.getElementById("loading").hidden = true;
    }

    function poll() {
        var xhr = new XMLHttpRequest();
        xhr.open("GET", "/_1.2/status.xml?t=" + Date.now());
        xhr.onload = function () {
            if (xhr.status !== 200 || !xhr.responseXML) return fail(xhr.status + " " + xhr.statusText);
            try {
                show(xhr.responseXML);
            } catch (e) {
                return fail(e.message);
            }
            timer = setTimeout(poll, POLL_MS);
        };
        xhr.onerror = function () { fail("the server did not answer"); };
        xhr.send();
    }

    document.addEventListener("DOMContentLoaded", poll);
})();
