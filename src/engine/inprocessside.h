#pragma once

#include "engine/privilegedside.h"

#include <memory>

class QObject;

namespace corvane {

// The helper's work done by this process itself, for a program that already runs as root (a
// build-tree run on a test machine). The backend's core dies with this process.
class InProcessSide : public PrivilegedSide
{
public:
    explicit InProcessSide(std::unique_ptr<PrivilegedBackend> backend);
    ~InProcessSide() override;

    QCoro::Task<> start(SessionParams params) override;
    QCoro::Task<> stop() override;
    void abandon() override;
    bool isRunning() const override { return running_; }

private:
    std::unique_ptr<PrivilegedBackend> backend_;
    std::unique_ptr<QObject> context_; // deferred work dies with this object
    bool running_ = false;
    bool stopping_ = false;
};

} // namespace corvane
