// Times the KVX interpreter on three small programs (a scalar loop, a
// recursive function, a loop of small function calls) and, side by side,
// Lua 5.4 running the same programs; then times compiling a generated
// 1,000-line KVX text. Times are process CPU time, best of several runs.
// An argument runs only the programs whose name holds it (for profiling).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/compiler/command_text.h"
#include "tools/engine_session.h"

namespace {

using kvx_bench::CpuSeconds;
using kvx_bench::kRuns;
using kvx_bench::TimeKvx;

struct Program {
  const char* name;
  const char* unit;         // what one iteration is
  double iterations;        // iterations in one run
  std::string kvx_setup;    // functions the run calls
  std::string kvx_run;      // one run; raises an error on a wrong result
  std::string lua_setup;    // defines run()
};

std::vector<Program> Programs() {
  constexpr int kLoop = 1000000;
  constexpr int kCalls = 200000;
  const std::string n = std::to_string(kLoop), c = std::to_string(kCalls);
  return {
      {"scalar loop s=s+i*i", "iteration", kLoop, "",
       "s=0; for i=1:" + n + ", s=s+i*i; end; "
       "if abs(s/333333833333500000-1) > 1e-9, error('wrong sum'); end",
       "local function run() local s = 0; for i = 1, " + n +
           " do s = s + i*i end; assert(s == 333333833333500000) end"},
      {"recursive fib(22)", "call", 57313,
       "function r = fib(n)\n  if n < 2\n    r = n;\n  else\n    r = fib(n-1) + fib(n-2);\n"
       "  end\nendfunction\n",
       "f = fib(22); if f ~= 17711, error('wrong fib'); end",
       "local function fib(n) if n < 2 then return n else return fib(n-1) + fib(n-2) end end\n"
       "local function run() assert(fib(22) == 17711) end"},
      {"loop of small calls s=add1(s)", "call", kCalls,
       "function y = add1(x)\n  y = x + 1;\nendfunction\n",
       "s=0; for i=1:" + c + ", s=add1(s); end; if s ~= " + c + ", error('wrong count'); end",
       "local function add1(x) return x + 1 end\n"
       "local function run() local s = 0; for i = 1, " + c + " do s = add1(s) end; "
       "assert(s == " + c + ") end"},
  };
}

// Best time of run() in a lua5.4 process (timed inside Lua), or a negative
// value when lua5.4 is missing or fails.
double TimeLua(const std::string& setup) {
  const std::string script = setup +
                             "\nlocal best = math.huge\n"
                             "for r = 1, " + std::to_string(kRuns) +
                             " do local t0 = os.clock(); run(); local t = os.clock() - t0; "
                             "if t < best then best = t end end\n"
                             "print(string.format('%.9f', best))\n";
  return kvx_bench::RunScriptForNumber(script, ".lua", "lua5.4");
}

// A KVX text of `lines` lines: assignments with calls and operators, and
// if and for blocks, over a few dozen variables.
std::string GeneratedText(int lines) {
  std::string s;
  int line = 0;
  for (int k = 0; line < lines; ++k) {
    std::string v = "v";
    v += std::to_string(k % 40);
    switch (k % 5) {
      case 0:
        s += v + " = " + std::to_string(k) + " * 2.5 + sqrt(" + std::to_string(k % 9) + ");\n";
        line += 1;
        break;
      case 1:
        s += v + " = abs(" + std::to_string(k) + " - 3) ./ (1 + mod(" + std::to_string(k) +
             ", 7));\n";
        line += 1;
        break;
      case 2:
        s += "if ";
        s += std::to_string(k) + " > 3 && " + std::to_string(k % 4) + " ~= 2\n  " + v +
             " = " + std::to_string(k) + ";\nelse\n  " + v + " = -1;\nend\n";
        line += 5;
        break;
      case 3:
        s += "for j = 1:3\n  ";
        s += v + " = j .^ 2 + " + std::to_string(k) + ";\nend\n";
        line += 3;
        break;
      default:
        s += "% comment line ";
        s += std::to_string(k) + "\n" + v + " = " + std::to_string(k) + " - 1;\n";
        line += 2;
        break;
    }
  }
  return s;
}

// Best time of compiling `text` as a command line (compiled, not run).
double TimeCompile(kvx::EngineContext* ctx, const std::string& text) {
  double best = 1e30;
  for (int r = 0; r < 20; ++r) {
    const int32_t data_top = ctx->data_top;
    const double t0 = CpuSeconds();
    const int rc = kvx::ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()), true);
    const double t = CpuSeconds() - t0;
    if (rc != kvx::kErrSuspended) return -1;
    kvx::UnwindFrames(ctx, 0);
    if (ctx->data_top != data_top) return -1;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  kvx::EngineSession session;
  if (session.Create() != kvx::kOk) {
    std::fprintf(stderr, "bench_interpreter: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  int failures = 0;
  std::printf("%-30s %14s %14s %8s\n", "program", "KVX", "Lua 5.4", "KVX/Lua");
  for (const Program& p : Programs()) {
    if (only != nullptr && std::strstr(p.name, only) == nullptr) continue;
    double kvx_t = -1;
    if (kvx::RunCommandText(ctx, p.kvx_setup.data(), static_cast<int32_t>(p.kvx_setup.size())) ==
        kvx::kOk)
      kvx_t = TimeKvx(ctx, p.kvx_run);
    const double lua_t = TimeLua(p.lua_setup);
    if (kvx_t < 0) ++failures;
    char kvx_s[32] = "failed", lua_s[32] = "unavailable", ratio[32] = "-";
    if (kvx_t >= 0) std::snprintf(kvx_s, sizeof kvx_s, "%8.1f ns", 1e9 * kvx_t / p.iterations);
    if (lua_t >= 0) std::snprintf(lua_s, sizeof lua_s, "%8.1f ns", 1e9 * lua_t / p.iterations);
    if (kvx_t >= 0 && lua_t > 0) std::snprintf(ratio, sizeof ratio, "%.2f", kvx_t / lua_t);
    std::printf("%-30s %14s %14s %8s   (per %s; %.0f per run)\n", p.name, kvx_s, lua_s, ratio,
                p.unit, p.iterations);
  }
  if (only != nullptr) return failures == 0 ? 0 : 1;
  const std::string text = GeneratedText(1000);
  const double compile = TimeCompile(ctx, text);
  const long lines = std::count(text.begin(), text.end(), '\n');
  if (compile < 0) {
    ++failures;
    std::printf("compile %ld lines (%zu bytes): failed\n", lines, text.size());
  } else {
    std::printf("compile %ld lines (%zu bytes): %.3f ms (target under 10 ms)%s\n", lines, text.size(),
                1e3 * compile, compile < 0.010 ? "" : "  OVER TARGET");
  }
  return failures == 0 ? 0 : 1;
}
