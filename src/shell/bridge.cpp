#include "shell/bridge.h"

#include "shell/args.h"
#include "shell/bytes_store.h"
#include "shell/main_thread.h"

#include <QFile>
#include <QPointer>

namespace shell {

namespace {

QString read_resource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Runs before any page script. The channel library stays inside the closure, so the page sees
// one frozen object and nothing it could replace.
constexpr const char* kBootstrap = R"JS(
(function () {
  'use strict';
  if (window.__QUORVALE_IPC__) return;
  %1
  var label = %2;
  var pending = new Map();
  var channels = new Map();
  var nextCall = 1;
  var nextChannel = 1;
  var queued = [];
  var bridge = null;

  function fetchBytes(token) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', 'quorvale://localhost/__ipc__/bytes/' + token);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () { if (xhr.status === 200) resolve(xhr.response); else reject('raw answer lost'); };
      xhr.onerror = function () { reject('raw answer lost'); };
      xhr.send();
    });
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.answered.connect(function (id, kind, payload) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (kind === 'json') call.resolve(JSON.parse(payload));
      else if (kind === 'bytes') fetchBytes(payload).then(call.resolve, call.reject);
      else call.reject(payload);
    });
    bridge.channelMessage.connect(function (id, payload) {
      var onMessage = channels.get(id);
      if (onMessage) onMessage(JSON.parse(payload));
    });
    queued.splice(0).forEach(function (q) { bridge.invoke(q[0], q[1], q[2]); });
  });

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (bridge) bridge.invoke(id, String(command), text);
      else queued.push([id, String(command), text]);
    });
  }

  function channel(onMessage) {
    var id = nextChannel++;
    channels.set(id, onMessage);
    return {
      id: id,
      close: function () { channels.delete(id); },
      toJSON: function () { return { __quorvaleChannel: id }; }
    };
  }

  Object.defineProperty(window, '__QUORVALE_IPC__', {
    value: Object.freeze({ label: label, invoke: invoke, channel: channel }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

}  // namespace

Bridge::Bridge(std::string label, Dispatch dispatch, BytesStore& bytes, QObject* parent)
    : QObject(parent), label_(std::move(label)), dispatch_(std::move(dispatch)), bytes_(bytes),
      life_(std::make_shared<PageLife>()) {}

Bridge::~Bridge() { life_->alive = false; }

void Bridge::new_page_load() {
  life_->alive = false;
  life_ = std::make_shared<PageLife>();
  bytes_.drop_dead();
}

QString Bridge::bootstrap_script(const std::string& label) {
  const QString channel_lib = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  const QString label_json = QString::fromStdString(nlohmann::json(label).dump());
  return QString::fromUtf8(kBootstrap).arg(channel_lib, label_json);
}

void Bridge::invoke(int id, const QString& command, const QString& args_json) {
  QPointer<Bridge> self(this);
  PageLifeRef life = life_;
  BytesStore* bytes = &bytes_;
  Responder respond([self, life, bytes, id](Answer answer) {
    if (!life->alive) return;
    // Raw bytes are parked here so the page can fetch them; the token is all that crosses the channel.
    QString kind, payload;
    if (auto* j = std::get_if<JsonAnswer>(&answer)) {
      kind = "json";
      payload = QString::fromStdString(j->value.dump());
    } else if (auto* b = std::get_if<BytesAnswer>(&answer)) {
      kind = "bytes";
      payload = QString::fromStdString(bytes->put(std::move(b->bytes), life));
    } else {
      kind = "error";
      payload = QString::fromStdString(std::get<ErrorAnswer>(answer).text);
    }
    post_to_main([self, life, id, kind, payload] {
      if (self && life->alive) emit self->answered(id, kind, payload);
    });
  });

  CommandCall call;
  call.name = command.toStdString();
  call.window_label = label_;
  call.respond = respond;
  call.open_channel = [self, life](std::uint32_t channel_id) { return ChannelSender(self, life, channel_id); };
  try {
    call.args = nlohmann::json::parse(args_json.toStdString());
  } catch (const nlohmann::json::exception&) {
    call.args = nullptr;
  }
  if (!call.args.is_object()) {
    respond(fail(argument_error_text(call.name, "args", "arguments must be a JSON object")));
    return;
  }
  dispatch_(std::move(call));
}

bool ChannelSender::send(const nlohmann::json& message) const {
  if (!life_ || !life_->alive) return false;
  QPointer<Bridge> bridge = bridge_;
  PageLifeRef life = life_;
  const int id = static_cast<int>(id_);
  const QString payload = QString::fromStdString(message.dump());
  return post_to_main([bridge, life, id, payload] {
    if (bridge && life->alive) emit bridge->channelMessage(id, payload);
  });
}

}  // namespace shell
