#pragma once

// An exception that a message handler lets escape must never unwind through
// Qt's event dispatch, which would end the program and lose what the user has.
// Every message's dispatch catches it and calls this from its catch block: the
// user is told (a memory exception as "Out of memory."), and the program goes
// on with its next message.
void AfxReportHandlerException() noexcept;
