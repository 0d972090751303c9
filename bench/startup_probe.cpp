// Starts the tool, a bare Qt window of the same size (--bare), or a plain Qt window holding the
// same thirteen controls with the same captions and nothing behind them (--same-controls). When
// the window is first exposed it prints "shown <peak resident KiB>" and quits.
#include "app/ModeNames.h"
#include "app/Obrindel.h"
#include "app/QtMessageRoute.h"
#include "engine/Reporter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

class FirstExpose : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("shown %ld\n", usage.ru_maxrss);
      std::fflush(stdout);
      QCoreApplication::quit();
    }
    return false;
  }
};

void AddSameControls(QWidget* window) {
  const auto field = [&](const QStringList& entries) {
    auto* box = new QComboBox(window);
    box->setEditable(true);
    box->addItems(entries);
  };
  new QLabel(QStringLiteral("设备ip列表"), window);
  field({QString()});
  new QPushButton(QStringLiteral("查找"), window);
  new QLabel(QStringLiteral("网口名称"), window);
  field({QString()});
  new QLabel(QStringLiteral("网口模式"), window);
  field(obrindel::ModeNames());
  new QLabel(QStringLiteral("硬件校验"), window);
  new QRadioButton(QStringLiteral("开启"), window);
  new QRadioButton(QStringLiteral("关闭"), window);
  new QPushButton(QStringLiteral("查询"), window);
  new QPushButton(QStringLiteral("配置"), window);
  new QLabel(window);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool plainWindow = mode == "--bare" || mode == "--same-controls";
  // The tool starts as its entry point starts it: reports and their route first.
  std::optional<obrindel::Reporter> reports;
  std::optional<obrindel::QtMessageRoute> qtMessages;
  if (!plainWindow) {
    reports.emplace();
    qtMessages.emplace(*reports);
  }
  QApplication application(argc, argv);
  std::unique_ptr<obrindel::Obrindel> tool;
  std::unique_ptr<QWidget> plain;
  QWidget* window = nullptr;
  if (plainWindow) {
    plain = std::make_unique<QWidget>();
    plain->setWindowTitle(QStringLiteral("设备硬件校验配置"));
    plain->resize(460, 240);
    if (mode == "--same-controls") AddSameControls(plain.get());
    window = plain.get();
  } else {
    tool = std::make_unique<obrindel::Obrindel>(*reports);
    window = tool->Window();
  }
  FirstExpose watcher;
  window->winId();  // makes the native window, to watch it before it shows
  window->windowHandle()->installEventFilter(&watcher);
  window->show();
  return QApplication::exec();
}
