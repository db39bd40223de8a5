// The updater answers through the UI thread's event loop, so the tests run inside one.
#include "shell/main_thread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  shell::main_thread_start();
  const int status = RUN_ALL_TESTS();
  shell::main_thread_stop();
  return status;
}
