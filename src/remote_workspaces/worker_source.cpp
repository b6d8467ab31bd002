#include "remote_workspaces/worker_source.hpp"

#include "remote_workspaces/worker_py.hpp"

namespace brivet::remote_workspaces {

std::string_view worker_source() { return remote_worker_py; }

std::string_view bootstrap_source() {
    return "import json,sys;d=sys.stdin.buffer.read(2097153);assert len(d)<=2097152,\"request too large\";"
           "r=json.loads(d);s=r.pop(\"workerSource\");"
           "exec(compile(s,\"<brivet-remote-worker>\",\"exec\"),"
           "{\"__name__\":\"__main__\",\"BRIVET_REQUEST\":r,\"BRIVET_WORKER_SOURCE\":s})";
}

}  // namespace brivet::remote_workspaces
