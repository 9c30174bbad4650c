// The language server: JSON-RPC requests and notifications of the Language Server Protocol,
// answered from the library's analyses of each open document. Bad input of any kind gets the
// protocol's error response; only the end of the input (or of the output) ends the server.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/document.h"
#include "commands/transport.h"
#include "zuvls/text_lines.h"

namespace zuv::ls {

using commands::Transport;

class Server {
 public:
  explicit Server(Transport& transport) : io_(transport) {}
  // Serves until the input ends or an exit notification; the process's exit status.
  int Run();

 private:
  struct document {
    // Shared with the analysis, which is dropped before the text changes.
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    int64_t version = 0;
    std::unique_ptr<TextLines> lines;           // over text
    std::unique_ptr<analysis::Document> model;  // over text; null while out of date
    std::string published;                      // the diagnostics last sent, as JSON
    bool outOfMemory = false;                   // the last analysis ran out of memory
    std::string tokensId;                       // the semantic tokens last sent, and their id
    std::vector<uint32_t> tokens;
  };

  void handle(const std::string& body);
  // The result of a request, or throws a requestError.
  nlohmann::json request(const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, nlohmann::json params);

  void open(nlohmann::json params);
  void change(const nlohmann::json& params);
  document& find(const nlohmann::json& params);
  // The document brought up to date, its diagnostics published when they changed.
  document& current(const nlohmann::json& params);
  void refresh(const std::string& uri, document& d);
  void publish(const std::string& uri, document& d);

  uint32_t offsetOf(const document& d, const nlohmann::json& position) const;
  nlohmann::json range(const document& d, analysis::Span span) const;
  nlohmann::json position(const document& d, uint32_t offset) const;
  std::vector<uint32_t> semanticTokens(const document& d, analysis::Span within) const;

  void send(const nlohmann::json& message);
  void respondError(const nlohmann::json& id, int code, const std::string& message);

  Transport& io_;
  Encoding encoding_ = Encoding::Utf16;
  bool initialized_ = false, shutdown_ = false, exit_ = false, outputGone_ = false;
  std::map<std::string, document> documents_;
  uint64_t tokenResults_ = 0;
};

}  // namespace zuv::ls
