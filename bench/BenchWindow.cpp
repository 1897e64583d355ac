/*
 * Polls from 1 ms Qt timers parented to owner, so they end with it; When stops its timer before
 * acting, so action runs once.
 */
#include "bench/BenchWindow.h"

#include <QTimer>

void When(QObject* owner, std::function<bool()> cond, std::function<void()> action) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [timer, cond, action] {
        if (!cond())
            return;
        timer->stop();
        action();
    });
    timer->start(1);
}

void Every(QObject* owner, std::function<void()> check) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, check);
    timer->start(1);
}
