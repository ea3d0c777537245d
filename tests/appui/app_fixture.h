// A started desktop program for one test: its own C: drive, registry
// profile, scripted message boxes and application object.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <memory>

#include "app/ui/window/application.h"
#include "app/ui/window/main_window.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace velmora::app::testing {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((drive.root() / "profile").string()));
    Application::Profile().clear();
    app = std::make_unique<Application>();
    if (startWithoutArguments) {
      ASSERT_TRUE(app->InitInstance({}));
    }
  }
  void TearDown() override { app.reset(); }

  MainWindow& frame() { return *app->mainWindow(); }

  // Tests of the start-up itself call InitInstance with their own arguments.
  bool startWithoutArguments = true;
  velmora::testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
  std::unique_ptr<Application> app;
};

}  // namespace velmora::app::testing
