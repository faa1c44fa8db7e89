#include "platform/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

void Wait(double milliseconds)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool positive = std::isfinite(milliseconds) && milliseconds > 0;
    if (!app) {
        if (positive)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
        return;
    }
    if (positive && !QCoreApplication::closingDown()) {
        // Each call keeps its own deadline, so a wait started inside another wait never ends or
        // stretches the outer one. QCoreApplication::exit() also ends this loop.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
        deadline.start(int(std::min(std::ceil(milliseconds), double(std::numeric_limits<int>::max()))));
        loop.exec();
    }
    QCoreApplication::processEvents();
}
