#include "ui/background_work.h"

#include <exception>
#include <optional>
#include <utility>

#include <QEventLoop>
#include <QMetaObject>

#include "common/out_of_memory.h"
#include "conversion/playground.h"

namespace tonwrit {

namespace {

std::string_view MessageFor(const std::exception& e, std::string_view failureMessage) {
  return IsOutOfMemory(e) ? kMsgNoMemory : failureMessage;
}

}  // namespace

BackgroundWork::~BackgroundWork() {
  // Run waits further up the stack: it returns as soon as it runs again, touching nothing here.
  if (abandoned != nullptr) {
    *abandoned = true;
  }
  RequestStop();
  if (worker.joinable()) {
    worker.join();
  }
  if (waiting != nullptr) {
    waiting->quit();
  }
}

void BackgroundWork::RequestStop() noexcept {
  stop.request_stop();
}

BackgroundWork::End BackgroundWork::Run(const Job& job) {
  if (busy) {
    return End::kRefused;
  }
  busy = true;
  QEventLoop loop;
  bool gone = false;
  waiting = &loop;
  abandoned = &gone;

  std::optional<std::string_view> failure;
  const auto attempt = [&job, &failure](std::stop_token token) noexcept {
    try {
      job.work(std::move(token));
    } catch (const std::exception& e) {
      failure = MessageFor(e, job.failureMessage);
    } catch (...) {
      failure = job.failureMessage;
    }
  };
  try {
    stop = std::stop_source();
    worker = std::jthread([&attempt, &loop, token = stop.get_token()] {
      attempt(token);
      // Queued behind every call the work posted to this thread: those are delivered first.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    if (job.withoutThread == WithoutThread::kWorkHere && IsOutOfMemory(e)) {
      attempt(std::stop_token());  // nothing can ask it to stop while it works here
    } else {
      failure = MessageFor(e, job.failureMessage);
    }
  }
  if (worker.joinable()) {
    loop.exec();
    if (gone) {
      return End::kAbandoned;
    }
    // The wait also ends when the application quits: the job is stopped then, and waited for.
    RequestStop();
    worker.join();
  }
  waiting = nullptr;
  abandoned = nullptr;
  busy = false;
  if (failure) {
    job.showMessage(*failure);
    return End::kFailed;
  }
  return End::kReturned;
}

}  // namespace tonwrit
