#include "widgets/drawahead.h"
#include <QThreadPool>
#include <memory>

std::shared_future<QImage> DrawAhead(std::function<QImage()> draw)
{
    // Kept to the end of the process: its thread goes by itself once idle for a while.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    auto task = std::make_shared<std::packaged_task<QImage()>>(std::move(draw));
    std::shared_future<QImage> picture = task->get_future().share();
    pool->start([task] { (*task)(); });
    return picture;
}
