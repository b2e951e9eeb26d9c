#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/instance_channel.h"

namespace scorvel::platform::fake {

// The "kernel" both instances of a test see: who holds which lock, and who listens.
struct FakeInstanceNamespace {
  std::mutex mutex;
  std::map<std::string, std::uint32_t> locks;  // name -> holder pid
  std::map<std::string, std::function<void(const HandOverMessage&)>> listeners;
  std::set<std::uint32_t> foreign_executables;  // pids that run another program
  std::vector<std::uint32_t> terminated;
  bool primary_acknowledges = true;  // false: a hung primary
  std::optional<std::string> acquire_failure;
};

class FakeInstanceChannel final : public InstanceChannel {
 public:
  FakeInstanceChannel(FakeInstanceNamespace& ns, std::uint32_t pid) : ns_(ns), pid_(pid) {}

  std::expected<std::pair<LockResult, std::unique_ptr<InstanceLock>>, std::string> acquire(
      const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    if (ns_.acquire_failure) return std::unexpected(*ns_.acquire_failure);
    if (ns_.locks.contains(name)) return std::pair{LockResult::HeldElsewhere, std::unique_ptr<InstanceLock>{}};
    ns_.locks[name] = pid_;
    return std::pair{LockResult::Acquired, std::unique_ptr<InstanceLock>(new Held(ns_, name))};
  }
  std::expected<void, std::string> listen(
      const std::string& name, std::function<void(const HandOverMessage&)> on_message) override {
    std::lock_guard lock(ns_.mutex);
    ns_.listeners[name] = std::move(on_message);
    return {};
  }
  std::expected<bool, std::string> send(const std::string& name, const std::vector<std::uint8_t>& payload,
                                        std::chrono::milliseconds) override {
    std::function<void(const HandOverMessage&)> listener;
    {
      std::lock_guard lock(ns_.mutex);
      auto it = ns_.listeners.find(name);
      if (it == ns_.listeners.end()) return std::unexpected("no listener");
      if (!ns_.primary_acknowledges) return false;
      listener = it->second;
    }
    listener({payload, pid_});
    return true;
  }
  std::optional<std::uint32_t> primary_pid(const std::string& name) override {
    std::lock_guard lock(ns_.mutex);
    auto it = ns_.locks.find(name);
    if (it == ns_.locks.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> terminate_if_same_executable(std::uint32_t pid) override {
    std::lock_guard lock(ns_.mutex);
    if (ns_.foreign_executables.contains(pid)) return std::unexpected("process runs another executable");
    ns_.terminated.push_back(pid);
    for (auto it = ns_.locks.begin(); it != ns_.locks.end();) {
      it = it->second == pid ? ns_.locks.erase(it) : std::next(it);
    }
    return {};
  }

 private:
  struct Held final : InstanceLock {
    Held(FakeInstanceNamespace& ns, std::string name) : ns(ns), name(std::move(name)) {}
    ~Held() override {
      std::lock_guard lock(ns.mutex);
      ns.locks.erase(name);
      ns.listeners.erase(name);
    }
    FakeInstanceNamespace& ns;
    std::string name;
  };

  FakeInstanceNamespace& ns_;
  std::uint32_t pid_;
};

}  // namespace scorvel::platform::fake
