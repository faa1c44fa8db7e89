#include "requestserver/client/clsMain.h"

// First cut: the link to Corvane follows.
clsMain::clsMain(QObject* parent) : QObject(parent) {}
clsMain::~clsMain() = default;
bool clsMain::HTTPReq_DOWNLOAD(const QString&, qint32, const QString&, qint32) { return false; }
bool clsMain::HTTPReq_GET(const QString&, qint32, const QString&, const QString&, qint32) { return false; }
bool clsMain::isBusy() const { return m_Pending || m_InHandler; }
void clsMain::setFailureLogger(std::function<void(const QString&)>) {}
qint64 clsMain::serverProcessId() { return 0; }
void clsMain::shutdownServer() {}
bool clsMain::call(bool, const QString&, qint32, const QString&, const QString&, qint32) { return false; }
