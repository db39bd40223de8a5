#pragma once
// The one object a page reaches native code through. Each window has its own, so the calling
// window's label is known here and never taken from the page.

#include "shell/command.h"
#include "shell/page_life.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

class BytesStore;

// Deepest nesting of arrays and objects accepted in a call's arguments. The web client sends a
// handful of levels; a page that sends thousands is probing, and deep values would be copied
// and printed recursively further on.
inline constexpr std::size_t kMaxArgumentDepth = 128;

class Bridge : public QObject {
  Q_OBJECT
 public:
  using Dispatch = std::function<void(CommandCall)>;
  Bridge(std::string label, Dispatch dispatch, BytesStore& bytes, QObject* parent = nullptr);
  ~Bridge() override;

  const std::string& label() const { return label_; }
  PageLifeRef page_life() const { return life_; }
  // Everything owed to the current page load is dropped; a new load starts.
  void new_page_load();
  // Whether the window currently shows a document that may use the bridge (UI thread). Calls
  // from any other document are refused.
  void set_document_check(std::function<bool()> check) { document_check_ = std::move(check); }

  // The script every page of this window gets before its own scripts run.
  static QString bootstrap_script(const std::string& label);

  // A document of this window announces itself with a token of its own making before its first
  // call. A token not seen before means a new document has replaced the old one: only then is
  // the old page's state dropped. Navigations the shell refuses leave the page, and all it is
  // owed, as they were.
  Q_INVOKABLE void attach(const QString& document);
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

 signals:
  // What the page takes: a JSON array of deliveries for the document `document`, in order:
  //   ["a", id, "json", value] | ["a", id, "bytes", token] | ["a", id, "error", text] | ["m", channel, message]
  void delivered(const QString& document, const QString& batch);
  // The same deliveries one by one, for native observers.
  // kind: "json" (payload is JSON text), "bytes" (payload is a fetch token), "error" (payload is the text)
  void answered(int id, const QString& kind, const QString& payload);
  void channelMessage(int channel, const QString& payload);

 private:
  friend class ChannelSender;
  // Any thread. Queues one delivery for the page load `life` of `bridge`.
  static void deliver(QPointer<Bridge> bridge, const PageLifeRef& life, PageDelivery delivery);
  void flush(const PageLifeRef& life);

  std::string label_;
  Dispatch dispatch_;
  BytesStore& bytes_;
  PageLifeRef life_;
  QString document_;
  std::function<bool()> document_check_;
};

// True when `json_text` nests arrays and objects deeper than `limit` levels. Reads the text once,
// without parsing it; strings are skipped, so brackets inside them do not count.
bool nested_deeper_than(std::string_view json_text, std::size_t limit);

}  // namespace shell
