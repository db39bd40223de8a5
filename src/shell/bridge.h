#pragma once
// The one object a page reaches native code through. Each window has its own, so the calling
// window's label is known here and never taken from the page.

#include "shell/command.h"
#include "shell/page_life.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace shell {

class BytesStore;

class Bridge : public QObject {
  Q_OBJECT
 public:
  using Dispatch = std::function<void(CommandCall)>;
  Bridge(std::string label, Dispatch dispatch, BytesStore& bytes, QObject* parent = nullptr);
  ~Bridge() override;

  const std::string& label() const { return label_; }
  PageLifeRef page_life() const { return life_; }
  // Called when the page starts a new load: everything owed to the old one is dropped.
  void new_page_load();

  // The script every page of this window gets before its own scripts run.
  static QString bootstrap_script(const std::string& label);

  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

 signals:
  // kind: "json" (payload is JSON text), "bytes" (payload is a fetch token), "error" (payload is the text)
  void answered(int id, const QString& kind, const QString& payload);
  void channelMessage(int channel, const QString& payload);

 private:
  std::string label_;
  Dispatch dispatch_;
  BytesStore& bytes_;
  PageLifeRef life_;
};

}  // namespace shell
