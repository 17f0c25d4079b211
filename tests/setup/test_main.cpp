// The windows' tests run on the offscreen platform (no display, no window
// manager), with a private runtime folder so the toolkit does not complain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> PrepareHeadless() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return nullptr;
  auto Dir = std::make_unique<QTemporaryDir>();
  if (Dir->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir->path()));
  return Dir;
}

// Fixed-size windows make the offscreen platform print a harmless warning.
QtMessageHandler PreviousHandler = nullptr;
void FilterMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Text.contains("propagateSizeHints")) return;
  if (PreviousHandler) PreviousHandler(Type, Context, Text);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto RuntimeDir = PrepareHeadless();
  PreviousHandler = qInstallMessageHandler(FilterMessages);
  QApplication Application(argc, argv);
  return RUN_ALL_TESTS();
}
