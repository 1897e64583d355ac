#pragma once

// The program's help engine: a top-level window of its own that shows the
// HTML guide, with links, Back, Forward and Contents. No browser and no desktop
// helper is involved, so help opens wherever the program itself runs.

#include <QString>
#include <QUrl>

#include "framework/AfxTypes.h"

class QWidget;

namespace afx {

// The anchor a topic number has in the guide: "topic-20067" for 0x20067.
QString HelpTopicAnchor(DWORD topic);

// Opens the help window at the topic, or raises it there if it is open.
// FALSE when the guide cannot be read; nothing is shown then.
bool ShowHelpTopic(const QString& guidePath, DWORD topic);

// The help window, or null before help was first shown (for tests).
QWidget* HelpWindowWidget();

}  // namespace afx
