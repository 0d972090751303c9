/*
 * Runs a DeviceEngine on an event loop in a thread of its own: Start() binds the sockets before
 * the thread exists, and Stop() halts the loop and joins the thread.
 */
#include "engine/EngineThread.h"

#include "engine/Reporter.h"
#include "engine/UnitOfWork.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace obrindel {

struct EngineThread::Loop {
  asio::io_context io;
  // Keeps run() from returning, and so the thread from ending, while the loop has nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

EngineThread::EngineThread(Reporter& reports, EngineHandlers handlers, EngineOptions options)
    : loop(std::make_unique<Loop>()),
      engine(std::make_unique<DeviceEngine>(loop->io, reports, std::move(handlers), std::move(options))),
      reports(reports) {}

EngineThread::~EngineThread() {
  Stop();
  engine.reset();  // before the loop it runs on
}

void EngineThread::Start() {
  engine->Start();
  thread = std::thread([this] { RunUnitOfWork(reports, "device engine", [this] { loop->io.run(); }); });
}

void EngineThread::Stop() {
  loop->io.stop();
  // A second Stop() finds nothing to join, so the destructor may follow an explicit one.
  if (thread.joinable()) thread.join();
}

}  // namespace obrindel
