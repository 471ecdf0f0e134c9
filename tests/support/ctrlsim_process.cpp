#include "tests/support/ctrlsim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

namespace vp::test {

CtrlSim::~CtrlSim() {
    Stop();
}

bool CtrlSim::Start(const QStringList& arguments, int port) {
    Stop();
    m_process.setProgram(QStringLiteral(CTRLSIM_PATH));
    m_process.setArguments(
        QStringList{"--port", QString::number(port), "--log", m_dir.filePath("ctrlsim.log")} + arguments);
    m_process.start();
    if (!m_process.waitForStarted(10000)) return false;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains('\n') && timer.elapsed() < 10000) {
        if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running) return false;
        out += m_process.readAllStandardOutput();
    }
    const qsizetype colon = out.lastIndexOf(':');
    m_port = colon < 0 ? 0 : out.mid(colon + 1).trimmed().toInt();
    return m_port > 0;
}

void CtrlSim::Stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

void CtrlSim::Feed(const QByteArray& line) {
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
}

QList<QByteArray> CtrlSim::Log() const {
    QFile file(m_dir.filePath("ctrlsim.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

int CtrlSim::Count(const QByteArray& line) const {
    return int(Log().count(line));
}

bool CtrlSim::WaitFor(const QByteArray& line, int ms, int times) const {
    return WaitUntil([&] { return Count(line) >= times; }, ms);
}

bool WaitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace vp::test
