// The one main() of the Qt test programs: offscreen unless told otherwise,
// one QApplication and the framework's message queue, as the program has them.

#include <QApplication>
#include <gtest/gtest.h>

#include "framework/MessageQueue.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    afx::InstallQueue();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
