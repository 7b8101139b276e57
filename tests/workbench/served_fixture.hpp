// A workbench served over a copy of the example's tables, for the HTTP
// tests: the server on a free port in a thread of the test, a client, and
// the calls the tests make of it.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "test_util.hpp"
#include "workbench/server.hpp"

namespace duv::test {

inline constexpr const char* kWorkbenchToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class ServedTables : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    inputs_ = copy_example_inputs(dir_.path());
    outputs_ = dir_.path() / "Outputs";
    std::filesystem::create_directories(outputs_);
    WorkbenchOptions o{inputs_, outputs_, 0, "127.0.0.1"};
    configure(o);
    server_ = std::make_unique<WorkbenchServer>(o, kWorkbenchToken);
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->run(); });
    for (int i = 0; i < 500 && !server_->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(server_->running());
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }
  // Options beyond the folders, for a fixture that needs them.
  virtual void configure(WorkbenchOptions&) {}

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }
  json get_json(const std::string& path, int status = 200) const {
    auto r = client().Get(path.c_str());
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, status) << path << ": " << r->body;
    return json::parse(r->body);
  }
  // A POST with the page's token, another token, or none (nullptr).
  httplib::Result post(const std::string& path, const json& body,
                       const char* token = kWorkbenchToken) const {
    httplib::Headers h;
    if (token) h.emplace("X-DUV-Token", token);
    return client().Post(path.c_str(), h, body.dump(), "application/json");
  }
  json versions() const { return get_json("/api/analysis/1")["versions"]; }

  TempDir dir_;
  std::filesystem::path inputs_, outputs_;
  std::unique_ptr<WorkbenchServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace duv::test
