// The clock service's pipe: several instances, each serving one connection at a time, one
// request and one answer per connection (ClockHelperProtocol.h), every step bounded, so that a
// client that connects and says nothing holds one instance for a moment and keeps no one out.
#pragma once

#include "ClockService.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct PipeServerSettings {
  std::wstring pipe = kClockServicePipe;
  std::vector<std::wstring> callerSids;  // who may ask: the access list and the membership check
  std::wstring selfSid;                  // the service's own account
  std::chrono::milliseconds requestLimit{1000};  // for a connected client to send its request
  std::chrono::milliseconds closeLimit{1000};    // for it to read the answer and hang up
  int instances = 4;
};

// The installed service's: the pipe kClockServicePipe for Administrators and, when the group
// exists, the members of Vesperon (a machine where it was never made has only its
// administrators to ask); the service's own account, LOCAL SERVICE, as its owner.
PipeServerSettings InstalledServiceSettings();

class PipeServer {
public:
  explicit PipeServer(PipeServerSettings settings);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates the pipe's instances and starts serving them. False, with the system's last error,
  // when the pipe cannot be made, or another process already serves the name: the first
  // instance is created only if the name is free, so that no one can sit on it first.
  bool Start();
  // Ends every connection and waits for the instances' threads. Done by the destructor too.
  void Stop();

  // The first instance, for reading back what the system made of its security descriptor.
  HANDLE FirstInstance() const { return instances_.empty() ? nullptr : instances_.front(); }

private:
  enum class Wait { Connected, Gone, Stopped };
  void Serve(HANDLE pipe);
  Wait WaitForClient(HANDLE pipe);
  void HandleConnection(HANDLE pipe);

  PipeServerSettings settings_;
  HANDLE stop_ = nullptr;
  std::vector<HANDLE> instances_;
  std::vector<std::thread> threads_;
};
