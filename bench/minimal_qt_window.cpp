// The peer of the player benchmark: a Qt Widgets program that shows one
// window of the player's size and runs until it is ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("minimal");
  window.resize(528, 451);
  window.show();
  return app.exec();
}
