// Engine speed as KVX programs see it: containers, fields, calls, loops,
// file output and the vector built-ins, each a KVX program run through the
// driver's engine set-up (the host's library table and "=fileio" registered
// as `kvx` registers them), with its operands in variables. Beside each, the
// same program in GNU Octave (or Octave's own, where KVX's uses a KVX-only
// built-in) and in Lua 5.4 when they are installed, timed inside their own
// process in the same run; start-up is excluded. Times are
// the best of several runs, divided by the row's count (per iteration, per
// call or per run). The three programs take turns over a few rounds, so
// that a slow spell of a shared machine does not fall on one of them only.
// Under each row, the same KVX program with the engine's fast paths off
// (every statement through the general steps, as KVX_NO_FAST_PATHS=1 runs
// it), timed in the same rounds (two runs a round), with its ratios and
// goal: a gain of the general path shows there too.
// Arguments run only the rows whose names hold one of them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "engine/compiler/search_path.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "host/file_io.h"
#include "host/file_or_url.h"
#include "host/host_library.h"
#include "tools/engine_session.h"

namespace {

struct Row {
  const char* name;
  const char* unit;   // what `count` counts
  double count;       // units in one run
  int runs;           // best of this many runs (KVX, Lua; Octave: see TimeOctave)
  // KVX text, which GNU Octave runs as it stands:
  std::string setup;  // variables and functions the run uses
  std::string run;    // one run
  std::string check;  // raises an error on a wrong result of the last run (KVX only)
  std::string lua;    // defines run(); empty: no Lua row
  bool own_tables = false;  // KVX without the host's table, as `kvx --no-lapack`
  const char* goal = "";    // the row's target, printed beside its ratios
  // Octave's own text, where the KVX text has no equivalent there (a
  // built-in of KVX only): its setup and its run; empty: the KVX text.
  std::string octave_setup = "";
  std::string octave_run = "";
  // A KVX row before this one whose time per unit this row's is compared
  // with (its goal names it); null: the peers'.
  const char* versus = nullptr;
  // Bytes of the array the row hands around: when set, the peak memory
  // that `kvx` and Octave take for the row's setup and one run, above what
  // they take for an empty script, is printed against it.
  double copy_bytes = 0;
  bool octave = true;  // false: no Octave row (its run would take minutes)
};

// Text that defines `count` variables a1, a2, ... before `text`: a
// workspace with that many names.
std::string NamesAnd(const std::string& text, int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "a%d = %d; ", i, i);
    s += line;
  }
  return s + text;
}

// The file the output rows write, a name of this run's own in the
// temporary folder, so that runs side by side do not share it.
const std::string kOutFile =
    (std::filesystem::temp_directory_path() /
     ("kvx_bench_engine_speed_" + std::to_string(getpid()) + ".txt"))
        .string();

// Rounds of KVX, Octave and Lua runs per row, in turn.
constexpr int kRounds = 3;

std::vector<Row> Rows() {
  const std::string out = "'" + kOutFile + "'";
  return {
      {"c{k}=c{k}+1, 10^4 cells", "update", 1e4, 5, "c = num2cell(zeros(1, 10000));",
       "for k = 1:10000, c{k} = c{k} + 1; end", "if c{end} < 1, error('wrong'); end",
       "local c = {} for k = 1, 10000 do c[k] = 0 end\n"
       "function run() for k = 1, 10000 do c[k] = c[k] + 1 end end",
       false, "<= 3x Lua"},
      {"A(i,j)=A(i,j)+1, 1000^2", "update", 1e6, 5, "A = zeros(1000);",
       "for j = 1:1000, for i = 1:1000, A(i,j) = A(i,j) + 1; end; end",
       "if A(1000, 1000) < 1 || A(1, 2) ~= A(2, 1), error('wrong'); end",
       "local A = {} for i = 1, 1000 do A[i] = {} for j = 1, 1000 do A[i][j] = 0 end end\n"
       "function run() for j = 1, 1000 do for i = 1, 1000 do A[i][j] = A[i][j] + 1 end end end",
       false, "<= 3x Lua"},
      {"s=s+A(i,j), 1000^2", "read", 1e6, 5, "A = ones(1000);",
       "s = 0; for j = 1:1000, for i = 1:1000, s = s + A(i,j); end; end",
       "if s ~= 1e6, error('wrong'); end",
       "local A = {} for i = 1, 1000 do A[i] = {} for j = 1, 1000 do A[i][j] = 1 end end\n"
       "function run() local s = 0 for j = 1, 1000 do for i = 1, 1000 do s = s + A[i][j] end end "
       "assert(s == 1e6) end",
       false, "<= 3x Lua"},
      {"if strcmp(a,'hello world')", "call", 2e5, 5, "a = 'hello world'; b = 'hello there';",
       "n = 0; for k = 1:100000, if strcmp(a, 'hello world'), n = n + 1; end; "
       "if strcmp(b, 'hello world'), n = n + 1; end; end",
       "if n ~= 100000, error('wrong'); end",
       "local a, b = 'hello world', 'hello there'\n"
       "function run() local n = 0 for k = 1, 100000 do if a == 'hello world' then n = n + 1 end "
       "if b == 'hello world' then n = n + 1 end end assert(n == 100000) end",
       false, "<= 2x Lua"},
      {"cellfun(@(v) 2*v+1, c), 10^5", "element", 1e5, 5, "c = num2cell((1:100000) / 7);",
       "y = cellfun(@(v) 2*v + 1, c);", "if numel(y) ~= 100000 || y(7) ~= 3, error('wrong'); end",
       "local c = {} for i = 1, 100000 do c[i] = i / 7 end\n"
       "function run() local f = function(v) return 2*v + 1 end local y = {} "
       "for i = 1, #c do y[i] = f(c[i]) end assert(y[7] == 3) end",
       false, "linear, <= 3x Lua"},
      {"map(@(v) 2*v+1, c), 10^5", "element", 1e5, 5, "c = num2cell((1:100000) / 7);",
       "y = map(@(v) 2*v + 1, c);", "if numel(y) ~= 100000 || y{7} ~= 3, error('wrong'); end",
       "local c = {} for i = 1, 100000 do c[i] = i / 7 end\n"
       "function run() local f = function(v) return 2*v + 1 end local y = {} "
       "for i = 1, #c do y[i] = f(c[i]) end assert(y[7] == 3) end",
       false, "linear, <= 3x Lua"},
      {"arrayfun(@(v) 2*v+1, x), 10^5", "element", 1e5, 5, "x = (1:100000) / 7;",
       "y = arrayfun(@(v) 2*v + 1, x);", "if numel(y) ~= 100000 || y(7) ~= 3, error('wrong'); end",
       "local x = {} for i = 1, 100000 do x[i] = i / 7 end\n"
       "function run() local f = function(v) return 2*v + 1 end local y = {} "
       "for i = 1, #x do y[i] = f(x[i]) end assert(y[7] == 3) end",
       false, "<= 3x Lua"},
      {"cat(2,c{:}), 10^4 of 1x100", "run", 1, 3,
       "p = cell(1, 10000); for k = 1:10000, p{k} = (1:100) + k; end", "y = cat(2, p{:});",
       "if numel(y) ~= 10^6 || y(end) ~= 10100, error('wrong'); end", ""},
      {"[c{:}], 10^4 of 1x100", "run", 1, 3,
       "p = cell(1, 10000); for k = 1:10000, p{k} = (1:100) + k; end", "y = [p{:}];",
       "if numel(y) ~= 10^6 || y(end) ~= 10100, error('wrong'); end", ""},
      {"cat(2,s{:}), 10^4 structs", "run", 1, 3,
       "s = cell(1, 10000); for k = 1:10000, s{k} = struct('a', k, 'b', 'x'); end",
       "t = cat(2, s{:});", "if numel(t) ~= 10000 || t(end).a ~= 10000, error('wrong'); end", ""},
      {"x(end+1)=k, 3*10^4 appends", "append", 3e4, 5, "",
       "x = []; for k = 1:30000, x(end+1) = k; end",
       "if numel(x) ~= 30000 || x(end) ~= 30000, error('wrong'); end",
       "function run() local x = {} for k = 1, 30000 do x[#x + 1] = k end assert(#x == 30000) end"},
      {"c{k}=k into cell(1,n), 10^5", "update", 1e5, 5, "",
       "c = cell(1, 100000); for k = 1:100000, c{k} = k; end",
       "if numel(c) ~= 100000 || c{end} ~= 100000 || c{7} ~= 7, error('wrong'); end",
       "function run() local c = {} for k = 1, 100000 do c[k] = k end assert(c[100000] == 100000) end",
       false, "linear, <= 3x Lua"},
      // Stores that change the size of elements at the front of large
      // containers: the time per store stays that of a small container.
      {"c{k}=[k k] and back, 10^6", "store", 2000, 5, "c = num2cell(1:1e6);",
       "for k = 1:1000, c{k} = [k k]; end; for k = 1:1000, c{k} = k; end",
       "if c{1000} ~= 1000 || c{end} ~= 1e6 || numel(c) ~= 1e6, error('wrong'); end", "", false,
       "flat in the cells"},
      {"s(k).a=[k k] and back, 10^6", "store", 2000, 5, "s = structarray('a', num2cell(1:1e6));",
       "for k = 1:1000, s(k).a = [k k]; end; for k = 1:1000, s(k).a = k; end",
       "if s(1000).a ~= 1000 || s(end).a ~= 1e6, error('wrong'); end", "", false,
       "flat in the records", "s = struct('a', num2cell(1:1e6));"},
      {"t=s; t(k).b=k, 1000 into 10^6", "run", 1, 3, "s = structarray('a', num2cell(1:1e6));",
       "t = s; for k = 1:1000, t(k).b = k; end",
       "if t(1000).b ~= 1000 || ~isempty(t(end).b) || t(end).a ~= 1e6, error('wrong'); end", "",
       false, "", "s = struct('a', num2cell(1:1e6));"},
      // Struct arrays from cells and through text (Octave: its text format).
      {"structarray of 8*10^4 cells", "run", 1, 3, "c = num2cell(1:80000);",
       "s = structarray('a', c);", "if numel(s) ~= 80000 || s(end).a ~= 80000, error('wrong'); end",
       "", false, "linear", "", "s = struct('a', c);"},
      {"dumpvar, str2obj, 4*10^4 records", "run", 1, 3, "s = structarray('a', num2cell(1:40000));",
       "t = dumpvar(s); u = str2obj(t);",
       "if numel(u) ~= 40000 || u(end).a ~= 40000, error('wrong'); end", "", false, "linear",
       "s = struct('a', num2cell(1:40000)); f_ = [tempname() '.txt'];",
       "save('-text', f_, 's'); u = load(f_); delete(f_);"},
      {"cellfun('isempty',c), 10^6", "element", 1e6, 3, "c = num2cell(1:1e6);",
       "y = cellfun('isempty', c);", "if any(y) || numel(y) ~= 1e6, error('wrong'); end", "",
       false, "<= 1x cellfun(@isempty)"},
      {"cellfun(@isempty,c), 10^6", "element", 1e6, 3, "c = num2cell(1:1e6);",
       "y = cellfun(@isempty, c);", "if any(y) || numel(y) ~= 1e6, error('wrong'); end", ""},
      {"c{end+1}=k, 10^4 to a cell", "append", 1e4, 5, "",
       "c = cell(1, 0); for k = 1:10000, c{end+1} = k; end",
       "if numel(c) ~= 10000 || c{end} ~= 10000, error('wrong'); end",
       "function run() local t = {} for k = 1, 10000 do t[#t + 1] = k end assert(#t == 10000) end"},
      // Struct-array elements and cells as ordinary code uses them: a field
      // read of each element, a text stored into each cell, a variable
      // appended to a cell.
      {"t=t+s(k).a, 1000 records", "read", 1e5, 5,
       "s = structarray('a', num2cell(1:1000), 'b', repmat({'x'}, 1, 1000));",
       "for r = 1:100, t = 0; for k = 1:1000, t = t + s(k).a; end; end",
       "if t ~= 500500, error('wrong'); end",
       "local s = {} for k = 1, 1000 do s[k] = {a = k, b = 'x'} end\n"
       "function run() local t for r = 1, 100 do t = 0 for k = 1, 1000 do t = t + s[k].a end end "
       "assert(t == 500500) end",
       false, "<= 3x Lua", "s = struct('a', num2cell(1:1000), 'b', 'x');"},
      {"c{k}='ab' into cell(1,n), 10^4", "store", 1e4, 5, "c = cell(1, 10000);",
       "for k = 1:10000, c{k} = 'ab'; end",
       "if numel(c) ~= 10000 || ~strcmp(c{end}, 'ab'), error('wrong'); end",
       "local c = {} for k = 1, 10000 do c[k] = false end\n"
       "function run() for k = 1, 10000 do c[k] = 'ab' end assert(c[10000] == 'ab') end",
       false, "<= 3x Lua"},
      {"c{end+1}=v, v=[1 2 3], 10^4", "append", 1e4, 5, "v = [1 2 3];",
       "c = {}; for k = 1:10000, c{end+1} = v; end",
       "if numel(c) ~= 10000 || c{end}(3) ~= 3, error('wrong'); end",
       "local v = {1, 2, 3}\n"
       "function run() local c = {} for k = 1, 10000 do c[#c + 1] = v end assert(#c == 10000) end",
       false, "<= 3x Lua"},
      {"st.a=st.a+1", "update", 1e5, 5, "st.a = 0; st.b = 'x';",
       "for k = 1:100000, st.a = st.a + 1; end", "if st.a < 100000, error('wrong'); end",
       "local st = {a = 0, b = 'x'}\n"
       "function run() for k = 1, 100000 do st.a = st.a + 1 end end",
       false, "<= 2x Lua"},
      {"s.x(k)=k into zeros(1,n), 10^5", "update", 1e5, 5, "s.x = zeros(1, 100000); s.y = 'x';",
       "for k = 1:100000, s.x(k) = k; end",
       "if s.x(100000) ~= 100000 || s.x(7) ~= 7, error('wrong'); end",
       "local s = {x = {}, y = 'x'} for k = 1, 100000 do s.x[k] = 0 end\n"
       "function run() for k = 1, 100000 do s.x[k] = k end end",
       false, "<= 2x Lua"},
      {"recursive fib(20)", "call", 21891, 5,
       "function r = fib(n)\n  if n < 2\n    r = n;\n  else\n    r = fib(n-1) + fib(n-2);\n"
       "  end\nendfunction\n",
       "f = fib(20);", "if f ~= 6765, error('wrong'); end",
       "local function fib(n) if n < 2 then return n else return fib(n-1) + fib(n-2) end end\n"
       "function run() assert(fib(20) == 6765) end",
       false, "<= 3x Lua"},
      {"s=two(k), two statements", "call", 1e5, 5,
       "function y = two(x)\n  t = x * 2;\n  y = t + 1;\nendfunction\n",
       "s = 0; for k = 1:100000, s = two(k); end", "if s ~= 200001, error('wrong'); end",
       "local function two(x) local t = x * 2 return t + 1 end\n"
       "function run() local s = 0 for k = 1, 100000 do s = two(k) end assert(s == 200001) end",
       false, "<= 3x Lua"},
      {"s=s+sgn(k), with an if", "call", 1e5, 5,
       "function y = sgn(x)\n  if x > 50000\n    y = 1;\n  else\n    y = -1;\n  end\nendfunction\n",
       "s = 0; for k = 1:100000, s = s + sgn(k); end", "if s ~= 0, error('wrong'); end",
       "local function sgn(x) if x > 50000 then return 1 else return -1 end end\n"
       "function run() local s = 0 for k = 1, 100000 do s = s + sgn(k) end assert(s == 0) end",
       false, "<= 2x Lua"},
      {"sumto(100,0), 2 arguments", "call", 101000, 5,
       "function r = sumto(n, acc)\n  if n == 0\n    r = acc;\n  else\n"
       "    r = sumto(n - 1, acc + n);\n  end\nendfunction\n",
       "for k = 1:1000, r = sumto(100, 0); end", "if r ~= 5050, error('wrong'); end",
       "local function sumto(n, acc) if n == 0 then return acc else return sumto(n - 1, acc + n) "
       "end end\n"
       "function run() local r for k = 1, 1000 do r = sumto(100, 0) end assert(r == 5050) end",
       false, "<= 3x Lua"},
      {"binom(18,9), k == 0 || k == n", "call", 97239, 5,
       "function r = binom(n, k)\n  if k == 0 || k == n\n    r = 1;\n  else\n"
       "    r = binom(n - 1, k - 1) + binom(n - 1, k);\n  end\nendfunction\n",
       "b = binom(18, 9);", "if b ~= 48620, error('wrong'); end",
       "local function binom(n, k) if k == 0 or k == n then return 1 else "
       "return binom(n - 1, k - 1) + binom(n - 1, k) end end\n"
       "function run() assert(binom(18, 9) == 48620) end",
       false, "<= 2x Lua"},
      {"s=add1(s)", "call", 1e5, 5, "function y = add1(x)\n  y = x + 1;\nendfunction\n",
       "s = 0; for k = 1:100000, s = add1(s); end", "if s ~= 100000, error('wrong'); end",
       "local function add1(x) return x + 1 end\n"
       "function run() local s = 0 for k = 1, 100000 do s = add1(s) end assert(s == 100000) end",
       false, "<= 3x Lua"},
      {"s=add3(s,k,1), 3 arguments", "call", 1e5, 5,
       "function y = add3(a, b, c)\n  y = a + b - c;\nendfunction\n",
       "s = 0; for k = 1:100000, s = add3(s, k, 1); end",
       "if s ~= 4999950000, error('wrong'); end",
       "local function add3(a, b, c) return a + b - c end\n"
       "function run() local s = 0 for k = 1, 100000 do s = add3(s, k, 1) end "
       "assert(s == 4999950000) end",
       false, "<= 3x Lua"},
      {"while k<n, k=k+1; end", "iteration", 1e6, 5, "n = 1000000;",
       "k = 0; while k < n, k = k + 1; end", "if k ~= 1000000, error('wrong'); end",
       "function run() local k, n = 0, 1000000 while k < n do k = k + 1 end assert(k == n) end",
       false, "<= 2x Lua"},
      {"while with if/else", "iteration", 1e6, 5, "",
       "i = 0; s = 0; while i < 1000000, i = i + 1; if i > 500000, s = s + 1; else s = s - 1; "
       "end; end",
       "if s ~= 0, error('wrong'); end",
       "function run() local i, s = 0, 0 while i < 1000000 do i = i + 1 if i > 500000 then "
       "s = s + 1 else s = s - 1 end end assert(s == 0) end",
       false, "<= 3x Lua"},
      {"switch on a string, 3 cases", "iteration", 1e5, 5, "a = 'gamma';",
       "n = 0; for k = 1:100000, switch a, case 'alpha', n = n + 1; case 'beta', n = n + 2; "
       "case 'gamma', n = n + 3; otherwise, n = n + 4; end; end",
       "if n ~= 300000, error('wrong'); end",
       "local a = 'gamma'\n"
       "function run() local n = 0 for k = 1, 100000 do if a == 'alpha' then n = n + 1 "
       "elseif a == 'beta' then n = n + 2 elseif a == 'gamma' then n = n + 3 else n = n + 4 end "
       "end assert(n == 300000) end",
       false, "<= 3x Lua"},
      {"fprintf(f,'%d\\n',k)", "line", 1e5, 5, "",
       "f = fopen(" + out + ", 'w'); for k = 1:100000, fprintf(f, '%d\\n', k); end; fclose(f);",
       "",
       "function run() local f = io.open('" + kOutFile +
           "', 'w') for k = 1, 100000 do f:write(string.format('%d\\n', k)) end f:close() end"},
      {"x+y, 10^6", "run", 1, 9, "x = (1:10^6) / 3; y = (1:10^6) * 0.7;", "z = x + y;",
       "if z(3) ~= x(3) + y(3), error('wrong'); end", ""},
      {"x.*y, 10^6", "run", 1, 9, "x = (1:10^6) / 3; y = (1:10^6) * 0.7;", "z = x .* y;",
       "if z(3) ~= x(3) * y(3), error('wrong'); end", ""},
      {"sum of 10^7", "run", 1, 5, "x = (1:10^7) / 7;", "s = sum(x);",
       "if abs(s / (10^7 * (10^7 + 1) / 14) - 1) > 1e-9, error('wrong'); end", ""},
      // Enough passes for the loop's host polls to fall inside the statement.
      {"sum(x) of 10^7 in a loop", "sum", 100, 2, "x = (1:10^7) / 7;",
       "for r = 1:100, s = sum(x); end",
       "if abs(s / (10^7 * (10^7 + 1) / 14) - 1) > 1e-9, error('wrong'); end", "", false,
       "<= 1x Octave"},
      {"prod of 10^7", "run", 1, 5, "x = 1 + ((1:10^7) - 5 * 10^6) * 1e-14;", "p = prod(x);",
       "if abs(p - 1) > 1e-3, error('wrong'); end", ""},
      {"all(o) of 10^7", "run", 1, 5, "o = ones(1, 10^7);", "t = all(o);",
       "if ~t, error('wrong'); end", ""},
      {"any(z) of 10^7", "run", 1, 5, "z = zeros(1, 10^7);", "t = any(z);",
       "if t, error('wrong'); end", ""},
      {"[m,i]=max(x) of 10^7", "run", 1, 5, "x = mod((1:10^7) * 7919, 10^7 + 19);",
       "[m, i] = max(x);", "if m ~= x(i) || any(x > m), error('wrong'); end", ""},
      {"sum(o), logical 10^7", "run", 1, 5, "o = mod(1:10^7, 3) == 0;", "s = sum(o);",
       "if s ~= 3333333, error('wrong'); end", ""},
      {"x*0.5+1, 10^6", "run", 1, 9, "x = (1:10^6) / 3;", "z = x .* 0.5; z = z + 1;",
       "if z(3) ~= 1.5, error('wrong'); end", ""},
      {"unique of 10^6 integers", "run", 1, 5, "u = mod((1:10^6) * 7919, 100003);",
       "v = unique(u);", "if numel(v) ~= 100003, error('wrong'); end", ""},
      {"repmat(rand(10),100,100)", "run", 1, 9, "r = rand(10);", "w = repmat(r, 100, 100);",
       "if any(size(w) ~= 1000) || w(1000, 1000) ~= r(10, 10), error('wrong'); end", ""},
      {"t=i*i, 10^6 scalar products", "iteration", 1e6, 5, "",
       "for i = 1:1000000, t = i * i; end", "if t ~= 1e12, error('wrong'); end",
       "function run() local t for i = 1, 1000000 do t = i * i end assert(t == 1e12) end",
       false, "<= 3x Lua"},
      {"t=i/3, 10^6 scalar quotients", "iteration", 1e6, 5, "",
       "for i = 1:1000000, t = i / 3; end", "if t ~= 1e6 / 3, error('wrong'); end",
       "function run() local t for i = 1, 1000000 do t = i / 3 end assert(t == 1e6 / 3) end",
       false, "<= 3x Lua"},
      {"for k=1:n, s=s+k; end", "iteration", 1e6, 5, "",
       "s = 0; for k = 1:1000000, s = s + k; end", "if s ~= 500000500000, error('wrong'); end",
       "function run() local s = 0 for k = 1, 1000000 do s = s + k end assert(s == 500000500000) end",
       false, "<= 3x Lua"},
      {"t=[t 'a'], 10^5 appends", "append", 1e5, 3, "",
       "t = ''; for k = 1:100000, t = [t 'a']; end",
       "if numel(t) ~= 100000 || t(end) ~= 'a', error('wrong'); end", "", false,
       "linear, <= 1x Octave"},
      // A text grown by a computed piece, at three lengths: the time per
      // append stays the same when the growth is linear. Lua joins its pieces
      // once (its `..` in a loop copies the text every time); Octave's run at
      // 10^5 would take minutes.
      {"s=[s sprintf('%d,',k)] 10^4", "append", 10000, 5, "",
       "s = ''; for k = 1:10000, s = [s sprintf('%d,', k)]; end",
       "if numel(s) ~= 48894 || s(end) ~= ',', error('wrong'); end",
       "function run() local t = {} for k = 1, 10000 do t[#t + 1] = string.format('%d,', k) end "
       "local s = table.concat(t) assert(#s == 48894) end",
       false, "linear"},
      {"s=[s sprintf('%d,',k)] 3e4", "append", 30000, 3, "",
       "s = ''; for k = 1:30000, s = [s sprintf('%d,', k)]; end",
       "if numel(s) ~= 168894 || s(end) ~= ',', error('wrong'); end",
       "function run() local t = {} for k = 1, 30000 do t[#t + 1] = string.format('%d,', k) end "
       "local s = table.concat(t) assert(#s == 168894) end",
       false, "linear"},
      {"s=[s sprintf('%d,',k)] 10^5", "append", 100000, 3, "",
       "s = ''; for k = 1:100000, s = [s sprintf('%d,', k)]; end",
       "if numel(s) ~= 588895 || s(end) ~= ',', error('wrong'); end",
       "function run() local t = {} for k = 1, 100000 do t[#t + 1] = string.format('%d,', k) end "
       "local s = table.concat(t) assert(#s == 588895) end",
       false, "linear", "", "", nullptr, 0, false},
      {"s=[s char(65+mod(k,26))]", "append", 1e5, 3, "",
       "s = ''; for k = 1:100000, s = [s char(65 + mod(k, 26))]; end",
       "if numel(s) ~= 100000 || s(26) ~= 'A', error('wrong'); end",
       "function run() local t = {} for k = 1, 100000 do t[#t + 1] = string.char(65 + k % 26) end "
       "local s = table.concat(t) assert(#s == 100000) end",
       false, "linear", "", "", nullptr, 0, false},
      {"erf of 10^7", "run", 1, 5, "x = sin(1:10^7) * 3;", "y = erf(x);",
       "if abs(y(1) - 0.99964309921737) > 1e-12, error('wrong'); end", "", false,
       "<= 1x Octave"},
      {"fft of 2^20", "run", 1, 9, "x = sin(1:2^20) + 1i * cos((1:2^20) * 0.7);", "y = fft(x);",
       "if abs(y(1) - sum(x)) > 1e-6 * abs(sum(x)), error('wrong'); end", "", false,
       "<= 1.2x Octave"},
      {"fft of a real 2^20 vector", "run", 1, 9, "x = sin(1:2^20);", "y = fft(x);",
       "if abs(y(2) - sum(x .* exp(-2i * pi * (0:2^20-1) / 2^20))) > 1e-6, error('wrong'); end",
       "", false, "<= 0.7x Octave"},
      {"A\\b of 1000^2", "run", 1, 5, "A = rand(1000) - 0.5; b = rand(1000, 1) - 0.5;",
       "x = A \\ b;", "if norm(A * x - b) > 1e-8 * norm(b), error('wrong'); end", "", false,
       "<= 19 ms, last round's"},
      {"A\\b of 1000^2, engine's own", "run", 1, 5,
       "A = rand(1000) - 0.5; b = rand(1000, 1) - 0.5;", "x = A \\ b;",
       "if norm(A * x - b) > 1e-8 * norm(b), error('wrong'); end", "", true},
      {"det of 500^2", "run", 1, 9, "A = rand(500) - 0.5;", "d = det(A);",
       "if ~isfinite(d) || d == 0, error('wrong'); end", "", false, "<= 2.6 ms, last round's"},
      {"det of 500^2, engine's own", "run", 1, 9, "A = rand(500) - 0.5;", "d = det(A);",
       "if ~isfinite(d) || d == 0, error('wrong'); end", "", true},
      {"inv of 500^2", "run", 1, 5, "a = rand(500) + 500 * eye(500);", "b = inv(a);",
       "if norm(a * b - eye(500), 1) > 1e-10, error('wrong'); end", ""},
      {"inv of 500^2, engine's own", "run", 1, 5, "a = rand(500) + 500 * eye(500);",
       "b = inv(a);", "if norm(a * b - eye(500), 1) > 1e-10, error('wrong'); end", "",
       true},
      // eig of a symmetric matrix: "=lapack" calls DGEEV, the routine its
      // library fixes for every real matrix; Octave takes the symmetric one.
      {"eig of symmetric 300^2", "run", 1, 5, "a = rand(300); a = a + a';", "e = eig(a);",
       "if abs(sum(e) - trace(a)) > 1e-9 * abs(trace(a)), error('wrong'); end", "", false,
       "DGEEV fixed"},
      // a*b through "=lapack" (dgemm on column-major copies, the routine and
      // call its library fixes) and through the engine's own product, each
      // against Octave's dgemm: "=lapack" is to be the faster of the two.
      {"a*b of 200^2", "run", 1, 9, "a = rand(200) - 0.5; b = rand(200) - 0.5;", "c = a * b;",
       "if abs(c(7, 9) - a(7, :) * b(:, 9)) > 1e-12, error('wrong'); end", "", false,
       "<= engine's own"},
      {"a*b of 200^2, engine's own", "run", 1, 9, "a = rand(200) - 0.5; b = rand(200) - 0.5;",
       "c = a * b;", "if abs(c(7, 9) - a(7, :) * b(:, 9)) > 1e-12, error('wrong'); end", "",
       true},
      {"a*b of 1000^2", "run", 1, 5, "a = rand(1000) - 0.5; b = rand(1000) - 0.5;", "c = a * b;",
       "if abs(c(7, 9) - a(7, :) * b(:, 9)) > 1e-11, error('wrong'); end", "", false,
       "<= 1x Octave, <= engine's own"},
      {"a*b of 1000^2, engine's own", "run", 1, 5, "a = rand(1000) - 0.5; b = rand(1000) - 0.5;",
       "c = a * b;", "if abs(c(7, 9) - a(7, :) * b(:, 9)) > 1e-11, error('wrong'); end", "",
       true, "<= 0.7x Octave"},
      // Calls as ordinary code writes them: a large array handed to a user
      // function, built-ins given stored arrays, scalar built-ins in a loop
      // and small functions. Each is compared with its peer, or with a KVX
      // row before it (`versus`).
      {"s=f(x), x of 10^7", "call", 100, 3,
       "function s = f(v)\n  s = v(1) + numel(v);\nendfunction\nx = zeros(1, 1e7);",
       "for r = 1:100, s = f(x); end", "if s ~= 1e7, error('wrong'); end", "", false,
       "<= 2x Octave", "", "", nullptr, 8e7},
      {"n=size(t,2), t=[1 2]", "call", 1e5, 5, "t = [1 2];",
       "for k = 1:100000, n = size(t, 2); end", "if n ~= 2, error('wrong'); end",
       "local t = {1, 2}\nfunction run() local n for k = 1, 100000 do n = #t end end"},
      {"n=size(t,2), t of 10^6", "call", 1000, 5, "t = zeros(1, 1e6);",
       "for k = 1:1000, n = size(t, 2); end", "if n ~= 1e6, error('wrong'); end", "", false,
       "<= 1x the small t", "", "", "n=size(t,2), t=[1 2]"},
      {"c=class(t), t of 10^6", "call", 1000, 5, "t = zeros(1, 1e6);",
       "for k = 1:1000, c = class(t); end", "if ~strcmp(c, 'double'), error('wrong'); end", "",
       false, "<= 2x the small size(t,2)", "", "", "n=size(t,2), t=[1 2]"},
      {"numel/length/isempty(t), 10^6", "call", 3e5, 5, NamesAnd("t = zeros(1, 1e6);", 60),
       "for k = 1:100000, n = numel(t); m = length(t); e = isempty(t); end",
       "if n ~= 1e6 || m ~= 1e6 || e, error('wrong'); end", "", false,
       "<= 2x the small size(t,2)", "", "", "n=size(t,2), t=[1 2]"},
      {"numel(v) in a function", "call", 1e5, 5,
       "function n = count(v, m)\n  n = 0;\n  for k = 1:m\n    n = n + numel(v);\n  end\n"
       "endfunction\nt = zeros(1, 1e6);",
       "n = count(t, 100000);", "if n ~= 1e11, error('wrong'); end", "", false,
       "<= 2x the small size(t,2)", "", "", "n=size(t,2), t=[1 2]"},
      {"t=abs(-k)", "call", 1e6, 5, "", "for k = 1:1000000, t = abs(-k); end",
       "if t ~= 1e6, error('wrong'); end",
       "function run() local t for k = 1, 1000000 do t = math.abs(-k) end assert(t == 1e6) end",
       false, "<= 2x Lua"},
      {"t=mod(k,7)", "call", 1e6, 5, "", "for k = 1:1000000, t = mod(k, 7); end",
       "if t ~= 1, error('wrong'); end",
       "function run() local t for k = 1, 1000000 do t = k % 7 end assert(t == 1) end", false,
       "<= 2x Lua"},
      {"max, floor, sqrt of k", "call", 3e5, 5, "",
       "for k = 1:100000, a = max(k, 500); b = floor(k / 3); c = sqrt(k); end",
       "if a ~= 1e5 || b ~= 33333 || c ~= sqrt(1e5), error('wrong'); end",
       "function run() local a, b, c for k = 1, 100000 do a = math.max(k, 500) "
       "b = math.floor(k / 3) c = math.sqrt(k) end assert(a == 1e5 and b == 33333) end",
       false, "<= 2x Lua"},
      {"s=sprintf('%d',k)", "call", 1e5, 5, "", "for k = 1:100000, s = sprintf('%d', k); end",
       "if ~strcmp(s, '100000'), error('wrong'); end",
       "function run() local s for k = 1, 100000 do s = string.format('%d', k) end "
       "assert(s == '100000') end",
       false, "<= 2x Lua"},
      {"band(k), if/elseif", "call", 1e5, 5,
       "function y = band(x)\n  if x < 30000\n    y = 1;\n  elseif x < 60000\n    y = 2;\n"
       "  else\n    y = 3;\n  end\nendfunction\n",
       "s = 0; for k = 1:100000, s = s + band(k); end", "if s ~= 210002, error('wrong'); end",
       "local function band(x) if x < 30000 then return 1 elseif x < 60000 then return 2 "
       "else return 3 end end\n"
       "function run() local s = 0 for k = 1, 100000 do s = s + band(k) end "
       "assert(s == 210002) end",
       false, "<= 2x Lua"},
      {"[q,r]=divmod(k,7), 2 outputs", "call", 1e5, 5,
       "function [q, r] = divmod(a, b)\n  q = floor(a / b);\n  r = a - q * b;\nendfunction\n",
       "for k = 1:100000, [q, r] = divmod(k, 7); end",
       "if q ~= 14285 || r ~= 5, error('wrong'); end",
       "local function divmod(a, b) local q = math.floor(a / b) return q, a - q * b end\n"
       "function run() local q, r for k = 1, 100000 do q, r = divmod(k, 7) end "
       "assert(q == 14285 and r == 5) end",
       false, "<= 2x Lua"},
      {"s=lerp(s,k,0.5), 3 arguments", "call", 1e5, 5,
       "function y = lerp(a, b, t)\n  y = a + (b - a) * t;\nendfunction\n",
       "s = 0; for k = 1:100000, s = lerp(s, k, 0.5); end",
       "if abs(s - 99999) > 1e-6, error('wrong'); end",
       "local function lerp(a, b, t) return a + (b - a) * t end\n"
       "function run() local s = 0 for k = 1, 100000 do s = lerp(s, k, 0.5) end "
       "assert(math.abs(s - 99999) < 1e-6) end",
       false, "<= 2x Lua"},
      {"recursive gcd with mod", "call", 12113, 5,
       "function g = gcdr(a, b)\n  if b == 0\n    g = a;\n  else\n    g = gcdr(b, mod(a, b));\n"
       "  end\nendfunction\n",
       "s = 0; for k = 1:1000, s = s + gcdr(k * 7919, 104729); end",
       "if s ~= 1000, error('wrong'); end",
       "local function gcdr(a, b) if b == 0 then return a else return gcdr(b, a % b) end end\n"
       "function run() local s = 0 for k = 1, 1000 do s = s + gcdr(k * 7919, 104729) end "
       "assert(s == 1000) end",
       false, "<= 2x Lua"},
  };
}

// Best seconds of one run in GNU Octave, or negative without octave. A row
// of the vector and matrix built-ins (no Lua program) takes as many runs as
// KVX does: Octave's first calls of a size run slower (fft of 2^20 real
// points: 40, 25, 25, 22, then 13 ms); an interpreter row, which Octave
// runs tens of times slower, takes two.
double TimeOctave(const Row& row) {
  const std::string runs = std::to_string(row.lua.empty() ? row.runs : 2);
  // A script whose first statement defines a function is a function file.
  const std::string& setup = row.octave_setup.empty() ? row.setup : row.octave_setup;
  const std::string& run = row.octave_run.empty() ? row.run : row.octave_run;
  const std::string script = "1;\n" + setup +
                             "\nbest_ = Inf;\nfor r_ = 1:" + runs + "\n  t0_ = cputime;\n  " + run +
                             "\n  best_ = min(best_, cputime - t0_);\nend\n"
                             "printf('%.9f\\n', best_);\n";
  return kvx_bench::RunOctaveForNumber(script);
}

// Best seconds of run() in Lua 5.4, or negative without lua5.4.
double TimeLua(const Row& row) {
  if (row.lua.empty()) return -1;
  const std::string script = row.lua +
                             "\nlocal best = math.huge\nfor r = 1, " + std::to_string(row.runs) +
                             " do local t0 = os.clock(); run(); local t = os.clock() - t0; "
                             "if t < best then best = t end end\n"
                             "print(string.format('%.9f', best))\n";
  return kvx_bench::RunScriptForNumber(script, ".lua", "lua5.4");
}

// An engine set up as the kvx driver sets it up: the host's table (with
// "=lapack") in front unless `own_tables`, then "=fileio".
class DriverEngine {
 public:
  bool Create(bool own_tables) {
    kvx::SetLibraryPath(&library_path_, "", 0);
    if (session_.Create() != kvx::kOk) return false;
    if (!own_tables &&
        kvx::RegisterHostLibraryTable(session_.ctx(), &host_library_, kvx::HostHooks{}) != kvx::kOk)
      return false;
    return kvx::RegisterFileioLibrary(session_.ctx(), &fileio_, &library_files_) == kvx::kOk;
  }
  kvx::EngineContext* ctx() const { return session_.ctx(); }
  // Runs a command text as the driver does (the block grows on overflow).
  bool Run(const std::string& text) {
    return session_.Run(text.data(), static_cast<int32_t>(text.size())) == kvx::kOk;
  }
  // Runs a command text without the driver's copy of the used block that
  // lets a command start again after growth: that copy costs once per
  // command line (a script file is one), whatever the statements do.
  bool RunTimed(const std::string& text) {
    return kvx::RunCommandText(session_.ctx(), text.data(), static_cast<int32_t>(text.size())) ==
           kvx::kOk;
  }

 private:
  kvx::EngineSession session_;
  kvx::LibrarySearchPath library_path_;
  const kvx::LibraryFileSource library_files_{&library_path_, &kvx::ReadFileOrUrl};
  kvx::HostLibraryTable host_library_;
  kvx::FileioLibrary fileio_;
};

// Best seconds of `runs` runs of the row's KVX program, negative when it
// fails or its result is wrong; the row's variables are cleared afterwards.
double TimeKvxRow(DriverEngine* engine, const Row& row, int runs) {
  double best = -1;
  // A first run through the driver's path grows the block to what a run needs.
  if (engine->Run(row.setup) && engine->Run(row.run)) {
    best = 1e30;
    for (int r = 0; r < runs && best >= 0; ++r) {
      const double t0 = kvx_bench::CpuSeconds();
      if (engine->RunTimed(row.run))
        best = std::min(best, kvx_bench::CpuSeconds() - t0);
      else
        best = -1;
    }
    if (best >= 0 && !row.check.empty() && !engine->Run(row.check)) best = -1;
  }
  if (!engine->Run("clear")) best = -1;
  return best;
}

// Peak memory in megabytes that the row's setup and one run take in `kvx`
// (the driver next to this program; also with KVX_NO_FAST_PATHS=1) and in
// GNU Octave, above an empty script's; negative where a program is missing
// or fails.
struct PeakMemory {
  double kvx = -1, kvx_general = -1, octave = -1;
};
PeakMemory MeasurePeakMemory(const std::string& bin_dir, const Row& row) {
  PeakMemory m;
  const std::string kvx = bin_dir + "/kvx", text = row.setup + "\n" + row.run + "\n";
  const long kvx_empty = kvx_bench::PeakKilobytesOfScript(kvx, "1;\n", ".kvx");
  const long kvx_row = kvx_bench::PeakKilobytesOfScript(kvx, text, ".kvx");
  if (kvx_empty > 0 && kvx_row > 0) m.kvx = (kvx_row - kvx_empty) / 1024.0;
  const std::string general = "env KVX_NO_FAST_PATHS=1 " + kvx;
  const long general_empty = kvx_bench::PeakKilobytesOfScript(general, "1;\n", ".kvx");
  const long general_row = kvx_bench::PeakKilobytesOfScript(general, text, ".kvx");
  if (general_empty > 0 && general_row > 0) m.kvx_general = (general_row - general_empty) / 1024.0;
  if (std::system("command -v octave >/dev/null 2>&1") == 0) {
    const char* octave = "octave --no-gui -q";
    const long oct_empty = kvx_bench::PeakKilobytesOfScript(octave, "1;\n", ".m");
    const std::string& setup = row.octave_setup.empty() ? row.setup : row.octave_setup;
    const std::string& run = row.octave_run.empty() ? row.run : row.octave_run;
    const long oct_row =
        kvx_bench::PeakKilobytesOfScript(octave, "1;\n" + setup + "\n" + run + "\n", ".m");
    if (oct_empty > 0 && oct_row > 0) m.octave = (oct_row - oct_empty) / 1024.0;
  }
  return m;
}

// A time per unit as text: ns, µs or ms.
std::string PerUnit(double seconds, double count) {
  const double t = seconds / count;
  char s[32];
  if (t < 1e-6)
    std::snprintf(s, sizeof s, "%8.1f ns", 1e9 * t);
  else if (t < 1e-3)
    std::snprintf(s, sizeof s, "%8.2f us", 1e6 * t);
  else
    std::snprintf(s, sizeof s, "%8.2f ms", 1e3 * t);
  return s;
}

std::string Ratio(double kvx_t, double other) {
  if (kvx_t < 0 || other <= 0) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", kvx_t / other);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Rows whose name holds one of the arguments; all without one.
  const auto chosen = [&](const char* name) {
    for (int i = 1; i < argc; ++i)
      if (std::strstr(name, argv[i]) != nullptr) return true;
    return argc < 2;
  };
  std::string bin_dir = argv[0];
  bin_dir = bin_dir.find('/') == std::string::npos ? "." : bin_dir.substr(0, bin_dir.rfind('/'));
  // KVX seconds per unit of the rows run so far, for the rows that compare
  // with one of them.
  std::vector<std::pair<std::string, double>> per_unit;
  std::vector<std::pair<std::string, double>> per_unit_general;
  // The engines as the driver sets them up, and the same with the fast
  // paths off.
  DriverEngine driver, own, driver_general, own_general;
  if (!driver.Create(false) || !own.Create(true) || !driver_general.Create(false) ||
      !own_general.Create(true)) {
    std::fprintf(stderr, "bench_engine_speed: the engine could not be set up\n");
    return 1;
  }
  kvx::SetFastPaths(driver_general.ctx(), false);
  kvx::SetFastPaths(own_general.ctx(), false);
  int failures = 0;
  std::printf("%-28s %12s %12s %12s %10s %8s  %-10s %s\n", "program", "KVX", "Octave", "Lua 5.4",
              "KVX/Octave", "KVX/Lua", "per", "goal");
  for (const Row& row : Rows()) {
    if (!chosen(row.name)) continue;
    // The best of each program's rounds; a failed KVX round fails the row.
    double kvx_t = 1e30, general_t = 1e30, octave_t = -1, lua_t = -1;
    const auto best = [](double* so_far, double t) {
      if (t >= 0 && (*so_far < 0 || t < *so_far)) *so_far = t;
    };
    for (int round = 0; round < kRounds && kvx_t >= 0 && general_t >= 0; ++round) {
      const double t = TimeKvxRow(row.own_tables ? &own : &driver, row, row.runs);
      kvx_t = t < 0 ? -1 : std::min(kvx_t, t);
      // Two runs a round, as Octave takes for an interpreter row: the
      // general steps of a long row take up to tens of times longer.
      const double g = TimeKvxRow(row.own_tables ? &own_general : &driver_general, row,
                                  std::min(row.runs, 2));
      general_t = g < 0 ? -1 : std::min(general_t, g);
      if (row.octave) best(&octave_t, TimeOctave(row));
      best(&lua_t, TimeLua(row));
    }
    if (kvx_t < 0 || general_t < 0) ++failures;
    if (kvx_t >= 0) per_unit.emplace_back(row.name, kvx_t / row.count);
    if (general_t >= 0) per_unit_general.emplace_back(row.name, general_t / row.count);
    // The goal, with the ratio to the row it names when that ran.
    const auto goal = [&](double t_kvx, const std::vector<std::pair<std::string, double>>& done) {
      std::string text = row.goal;
      if (row.versus == nullptr) return text;
      std::string ratio = "-";
      for (const auto& [name, t] : done)
        if (name == row.versus && t_kvx >= 0) ratio = Ratio(t_kvx / row.count, t) + "x";
      return text + ": " + ratio;
    };
    std::printf("%-28s %12s %12s %12s %10s %8s  %-10s %s\n", row.name,
                kvx_t < 0 ? "failed" : PerUnit(kvx_t, row.count).c_str(),
                octave_t < 0 ? "-" : PerUnit(octave_t, row.count).c_str(),
                lua_t < 0 ? "-" : PerUnit(lua_t, row.count).c_str(), Ratio(kvx_t, octave_t).c_str(),
                Ratio(kvx_t, lua_t).c_str(), row.unit, goal(kvx_t, per_unit).c_str());
    std::printf("%-28s %12s %12s %12s %10s %8s  %-10s %s\n", "  fast paths off",
                general_t < 0 ? "failed" : PerUnit(general_t, row.count).c_str(), "", "",
                Ratio(general_t, octave_t).c_str(), Ratio(general_t, lua_t).c_str(), row.unit,
                goal(general_t, per_unit_general).c_str());
    if (row.copy_bytes > 0) {
      const PeakMemory m = MeasurePeakMemory(bin_dir, row);
      const double copy = row.copy_bytes / (1024.0 * 1024.0);
      const auto mb = [](double v) {
        if (v < 0) return std::string("-");
        char s[32];
        std::snprintf(s, sizeof s, "%.0f MB", v);
        return std::string(s);
      };
      std::printf("%-28s %12s %12s %12s %10s %8s  %-10s %s\n", "  peak memory above start",
                  mb(m.kvx).c_str(), mb(m.octave).c_str(), "-", Ratio(m.kvx, m.octave).c_str(),
                  "-", "", (mb(copy) + " a copy: " + Ratio(m.kvx, copy) +
                            "x, goal <= 1.1x").c_str());
      std::printf("%-28s %12s %12s %12s %10s %8s  %-10s %s\n", "  the same, fast paths off",
                  mb(m.kvx_general).c_str(), "", "", Ratio(m.kvx_general, m.octave).c_str(), "-",
                  "", (mb(copy) + " a copy: " + Ratio(m.kvx_general, copy) +
                       "x, goal <= 1.1x").c_str());
    }
    std::fflush(stdout);
  }
  std::remove(kOutFile.c_str());
  return failures == 0 ? 0 : 1;
}
