#include "shell/main_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace shell {

namespace {
std::mutex g_mutex;
QObject* g_receiver = nullptr;  // lives on the UI thread while the loop may run
QThread* g_thread = nullptr;
}  // namespace

void main_thread_start() {
  std::lock_guard lock(g_mutex);
  if (!g_receiver) g_receiver = new QObject();  // owned here; deleted in main_thread_stop
  g_thread = QThread::currentThread();
}

void main_thread_stop() {
  std::lock_guard lock(g_mutex);
  delete g_receiver;
  g_receiver = nullptr;
}

bool on_main_thread() {
  std::lock_guard lock(g_mutex);
  return g_thread && QThread::currentThread() == g_thread;
}

bool post_to_main(std::function<void()> task) {
  std::lock_guard lock(g_mutex);
  if (!g_receiver) return false;
  QMetaObject::invokeMethod(g_receiver, std::move(task), Qt::QueuedConnection);
  return true;
}

}  // namespace shell
