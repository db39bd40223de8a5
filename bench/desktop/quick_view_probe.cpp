// The engine's Qt Quick view alone in a plain Qt Quick window, showing one page: a yardstick for
// bench/desktop/animation_cpu.mjs. The shell's windows are widget views, whose page reaches the
// screen through an offscreen Qt Quick scene that is painted into the widget's backing store once
// more on every frame; here the scene is painted straight into the window's backing store. Not
// part of the application.
//
//   quick_view_probe <page URL> <width> <height>
//
// Needs the engine's QML module (Debian: qml6-module-qtwebengine).
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quick_view_probe <page URL> <width> <height>\n");
    return 2;
  }
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  QQuickView view;
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  QQmlComponent component(view.engine());
  component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView {}\n", QUrl());
  auto* page = qobject_cast<QQuickItem*>(component.create());
  if (!page) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  page->setProperty("url", QUrl(QString::fromLocal8Bit(argv[1])));
  view.setContent(QUrl(), &component, page);
  view.setTitle(QStringLiteral("quick view probe"));
  view.setPosition(0, 0);
  view.resize(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
  view.show();
  return app.exec();
}
