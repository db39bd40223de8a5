/*
 * Carries calls from a page to native code, and answers and channel messages back. A call enters
 * through invoke, is checked and goes to dispatch_. Its answer, from whichever thread, joins the
 * outbox of the page load that asked, and a flush posted to the main thread sends the outbox as
 * one batch. The shared PageLife holds this together: closures keep the one they were made with,
 * so once attach or the destructor marks it dead, late answers are dropped instead of reaching the
 * next page.
 */
#include "shell/bridge.h"

#include "shell/args.h"
#include "shell/bytes_store.h"
#include "shell/main_thread.h"

#include <QFile>
#include <QPointer>

namespace shell {

namespace {

// A resource that cannot be opened gives an empty string, not an error.
QString read_resource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Runs before any page script. The channel library stays inside the closure, so the page sees
// one frozen object and nothing it could replace. Each document makes its own token and only
// takes deliveries addressed to it: an answer meant for the document before it never resolves a
// call of this one that happens to have the same number.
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
  var doc = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b + 256).toString(16).slice(1);
  }).join('');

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

  // A handler that throws must not keep the rest of the batch from its listeners.
  function later(error) { setTimeout(function () { throw error; }); }

  function take(item) {
    if (item[0] === 'm') {
      var onMessage = channels.get(item[1]);
      if (onMessage) onMessage(item[2]);
      return;
    }
    var call = pending.get(item[1]);
    if (!call) return;
    pending.delete(item[1]);
    if (item[2] === 'json') call.resolve(item[3]);
    else if (item[2] === 'bytes') fetchBytes(item[3]).then(call.resolve, call.reject);
    else call.reject(item[3]);
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.attach(doc);
    bridge.delivered.connect(function (to, batch) {
      if (to !== doc) return;
      var items = JSON.parse(batch);
      for (var i = 0; i < items.length; i++) {
        try { take(items[i]); } catch (e) { later(e); }
      }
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

// Gives a quoted and escaped literal that can be spliced into a batch. The replace handler
// substitutes invalid UTF-8, where the default one would throw.
QString json_string(const QString& text) {
  return QString::fromStdString(nlohmann::json(text.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

// Counts open brackets without matching their kinds, since malformed text is left to the parser.
// With a limit of 2, "[[1]]" passes and "[[[" stops at its third bracket.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string, while a quote after an escaped backslash does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps a stray closing bracket from wrapping the unsigned count below
      // zero.
      --depth;
    }
  }
  return false;
}

Bridge::Bridge(std::string label, Dispatch dispatch, BytesStore& bytes, QObject* parent)
    : QObject(parent), label_(std::move(label)), dispatch_(std::move(dispatch)), bytes_(bytes),
      life_(std::make_shared<PageLife>()) {}

// Closures that outlive the bridge share ownership of this object, so they can still read the flag
// and drop their answers.
Bridge::~Bridge() { life_->alive = false; }

// The old load must be marked dead before drop_dead runs, because that erases just the items whose
// owner is dead. A new object is made rather than the flag reset, as older closures still hold the
// old one and must keep seeing it dead.
void Bridge::new_page_load() {
  life_->alive = false;
  life_ = std::make_shared<PageLife>();
  bytes_.drop_dead();
}

QString Bridge::bootstrap_script(const std::string& label) {
  const QString channel_lib = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  const QString label_json = QString::fromStdString(nlohmann::json(label).dump());
  // The label goes in as a JSON literal, quotes included. Both places are filled by one arg call,
  // so a percent sign and digit inside the library text are not taken for a placeholder.
  return QString::fromUtf8(kBootstrap).arg(channel_lib, label_json);
}

void Bridge::attach(const QString& document) {
  // A repeated announcement of the same document must not drop the answers it is waiting for.
  if (document == document_) return;
  // The first document of the window owes nothing yet; every later one replaces a page.
  if (!document_.isEmpty()) new_page_load();
  // flush addresses its batches to this token, and a page ignores those addressed to another.
  document_ = document;
}

void Bridge::deliver(QPointer<Bridge> bridge, const PageLifeRef& life, PageDelivery delivery) {
  bool post;
  {
    // The queue and the flag change under one lock, so only the first delivery since the last
    // flush posts. Three sends before the main thread gets round to it make one post and one batch
    // of three.
    std::lock_guard lock(life->mutex);
    life->outbox.push_back(std::move(delivery));
    post = !life->flush_posted;
    life->flush_posted = true;
  }
  if (post) {
    post_to_main([bridge, life] {
      // Tested when the task runs, not when it is posted: the window may have closed in between.
      if (bridge) bridge->flush(life);
    });
  }
}

void Bridge::flush(const PageLifeRef& life) {
  std::vector<PageDelivery> items;
  {
    std::lock_guard lock(life->mutex);
    // Emptying the outbox and clearing the flag belong together. A delivery that comes later finds
    // the flag down and posts its own flush; with the flag left up it would sit unsent.
    items.swap(life->outbox);
    life->flush_posted = false;
  }
  // The page may have been replaced while the task waited, and then its items are discarded here.
  if (!life->alive || life != life_ || items.empty()) return;
  QString batch = QStringLiteral("[");
  for (const auto& item : items) {
    // A length of 1 is the opening bracket alone, so the first item gets no comma.
    if (batch.size() > 1) batch += ',';
    const QString id = QString::number(item.id);
    // Messages and JSON answers are JSON text already and go in as they are; tokens and error
    // texts are plain and need quoting. Error "no" for call 7 becomes ["a",7,"error","no"].
    switch (item.kind) {
      case PageDelivery::Kind::message: batch += "[\"m\"," + id + "," + item.text + "]"; break;
      case PageDelivery::Kind::answer_json: batch += "[\"a\"," + id + ",\"json\"," + item.text + "]"; break;
      case PageDelivery::Kind::answer_bytes: batch += "[\"a\"," + id + ",\"bytes\"," + json_string(item.text) + "]"; break;
      case PageDelivery::Kind::answer_error: batch += "[\"a\"," + id + ",\"error\"," + json_string(item.text) + "]"; break;
    }
  }
  batch += ']';
  emit delivered(document_, batch);
  // Indexed by the numeric value of the answer kind, so the order here has to follow the enum.
  static const QString kKinds[] = {QStringLiteral("json"), QStringLiteral("bytes"), QStringLiteral("error")};
  for (const auto& item : items) {
    if (item.kind == PageDelivery::Kind::message) emit channelMessage(item.id, item.text);
    else emit answered(item.id, kKinds[static_cast<int>(item.kind)], item.text);
  }
}

void Bridge::invoke(int id, const QString& command, const QString& args_json) {
  // The responder captures these instead of the bridge itself, since an answer may come after the
  // bridge is destroyed. The life is the one current at the time of the call, which ties the
  // answer to the page that asked.
  QPointer<Bridge> self(this);
  PageLifeRef life = life_;
  BytesStore* bytes = &bytes_;
  Responder respond([self, life, bytes, id](Answer answer) {
    // Tested first, so that bytes are not parked for a page already gone.
    if (!life->alive) return;
    // Raw bytes are parked here so the page can fetch them; the token is all that crosses the channel.
    PageDelivery delivery{PageDelivery::Kind::answer_json, id, {}};
    if (auto* j = std::get_if<JsonAnswer>(&answer)) {
      delivery.text = QString::fromStdString(j->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (auto* b = std::get_if<BytesAnswer>(&answer)) {
      delivery.kind = PageDelivery::Kind::answer_bytes;
      delivery.text = QString::fromStdString(bytes->put(std::move(b->bytes), life));
    } else {
      delivery.kind = PageDelivery::Kind::answer_error;
      delivery.text = QString::fromStdString(std::get<ErrorAnswer>(answer).text);
    }
    deliver(self, life, std::move(delivery));
  });

  CommandCall call;
  call.name = command.toStdString();
  call.window_label = label_;
  // Copies of a responder share one state, so the first answer given through either copy is the
  // one delivered.
  call.respond = respond;
  call.open_channel = [self, life](std::uint32_t channel_id) { return ChannelSender(self, life, channel_id); };
  // Each refusal from here on answers the call and returns, so dispatch_ does not see it. When no
  // check is set, this step is passed over.
  if (document_check_ && !document_check_()) {
    respond(fail("refused a call from a page that is not one of the application's own"));
    return;
  }
  // Depth 128 is still accepted; the 129th open bracket is refused.
  const std::string text = args_json.toStdString();
  // Refused before parsing: everything later copies and prints values recursively.
  if (nested_deeper_than(text, kMaxArgumentDepth)) {
    respond(fail(argument_error_text(call.name, "args", "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels")));
    return;
  }
  try {
    call.args = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    call.args = nullptr;
  }
  // Text that failed to parse is null by now and gets the same refusal as valid JSON such as [1].
  // Handlers can therefore count on an object.
  if (!call.args.is_object()) {
    respond(fail(argument_error_text(call.name, "args", "arguments must be a JSON object")));
    return;
  }
  dispatch_(std::move(call));
}

bool ChannelSender::send(const nlohmann::ordered_json& message) const {
  return send_text(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool ChannelSender::send_text(const std::string& json_text) const {
  // A default-constructed sender has no life and reports false. True means queued, not received:
  // the page can still go away before the flush.
  if (!life_ || !life_->alive) return false;
  Bridge::deliver(bridge_, life_, PageDelivery{PageDelivery::Kind::message, static_cast<int>(id_), QString::fromStdString(json_text)});
  return true;
}

}  // namespace shell
