// The floor of the whole-program figures: the smallest Qt Quick program with
// a QML window of the main window's size, title, flags and colour, shown at
// once. It links nothing but Qt, so whatever the program costs above it is
// the program's own.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\n"
      "Window {\n"
      "  width: 646; height: 889\n"
      "  minimumWidth: 646; maximumWidth: 646; minimumHeight: 889; maximumHeight: 889\n"
      "  title: \"Ravu Connect\"\n"
      "  flags: Qt.Window | Qt.FramelessWindowHint\n"
      "  color: \"#1B1C21\"\n"
      "  visible: true\n"
      "}\n");
  if (engine.rootObjects().isEmpty()) return 1;
  return app.exec();
}
