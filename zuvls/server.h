// The language server: JSON-RPC requests and notifications of the Language Server Protocol,
// answered from the library's analyses of each open document. Bad input of any kind gets the
// protocol's error response; only the end of the input (or of the output) ends the server.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/transport.h"
#include "zuvls/documents.h"

namespace zuv::ls {

using commands::Transport;

class Server {
 public:
  // giveBack, when given, returns the memory the allocator holds free to the system; it is
  // called when a document closes or opens again.
  explicit Server(Transport& transport, void (*giveBack)() = nullptr) : io_(transport), giveBack_(giveBack) {}
  // Serves until the input ends or an exit notification; the process's exit status.
  int Run();

 private:
  void handle(const std::string& body);
  // The result of a request, or throws a RequestError; a handler may write it as text in raw
  // instead.
  nlohmann::json request(const std::string& method, const nlohmann::json& params, std::string& raw);
  void notification(const std::string& method, nlohmann::json params);
  nlohmann::json initialize(const nlohmann::json& params);

  // The open document, brought up to date, its diagnostics published when they changed.
  OpenDocument& current(const std::string& uri);
  void refresh(OpenDocument& d);
  void publish(OpenDocument& d);

  void send(const nlohmann::json& message);
  void respondError(const nlohmann::json& id, int code, const std::string& message);

  Transport& io_;
  void (*giveBack_)();
  bool initialized_ = false, shutdown_ = false, exit_ = false, outputGone_ = false;
  bool pushes_ = true;  // diagnostics go out as they change, unless the client pulls them
  Documents documents_;
};

}  // namespace zuv::ls
