// The routes of the compare, run and assessments pages and their calls,
// added to the server's (the checks of server.cpp apply to them as to
// every route: Host, token, size).
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace duv {

class WorkbenchApi;
class RunManager;

void add_tool_routes(httplib::Server& server, WorkbenchApi& api, RunManager& runs,
                     const std::string& token);

}  // namespace duv
