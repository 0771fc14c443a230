/*
 * Parses small WGSL shaders into IR modules, hands each to a Redirector and checks which functions
 * the calls name afterwards. Helpers at the top turn handles into names, so most expectations
 * compare sorted name lists; where names are ambiguous or absent, the tests compare handles
 * instead. The first tests cover redirecting calls from one function to another, with its refusals
 * and broken invariants. The later ones cover the block walk on its own, and then into_module,
 * which rebuilds the module with callees ahead of callers or reports a cycle. A Redirector takes
 * its module by value, so handles needed later are looked up before the module is moved in.
 */
#include "shadeloom/redirect/redirector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/panic.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace redirector_test {

namespace ir = platform::shader::ir;
using shadeloom::redirect::RedirectError;
using shadeloom::redirect::Redirector;
using Names = std::vector<std::string>;

// A shader that does not parse throws with the parser's message, which fails the test at once
// instead of reading an empty result. The module is moved out because `*module` is an lvalue and
// would otherwise be copied.
ir::Module parse(const std::string& source) {
  auto module = platform::shader::wgsl::parse_str(source);
  if (!module) throw std::runtime_error("test shader does not parse: " + module.error().message);
  return std::move(*module);
}

// Scans in arena order and returns the first match, so of two functions with one name the later
// cannot be found this way. An unnamed function matches no name. A missing name throws, so callers
// can use the handle unchecked.
ir::Handle<ir::Function> handle_of(const ir::Module& module, const std::string& name) {
  for (const auto entry : module.functions) {
    if (entry.value.name == name) return entry.handle;
  }
  throw std::runtime_error("no function " + name);
}

std::string name_of(const ir::Module& module, ir::Handle<ir::Function> handle) {
  return module.functions[handle].name.value_or("<unnamed>");
}

// The names of the functions the call statements of `block` call, once per call, sorted. Walked
// here rather than through the redirector, so that a walk both share cannot hide a missed block.
void collect_calls(const ir::Module& module, const ir::Block& block, Names& names) {
  for (const auto& statement : block) {
    if (const auto* call = statement.get_if<ir::stmt::Call>())
      names.push_back(name_of(module, call->function));
    // Every block a statement can nest has to be followed here: a kind left out would make a call
    // that was not redirected invisible to the expectations.
    if (const auto* nested = statement.get_if<ir::stmt::Block>()) collect_calls(module, nested->block, names);
    if (const auto* branch = statement.get_if<ir::stmt::If>()) {
      collect_calls(module, branch->accept, names);
      collect_calls(module, branch->reject, names);
    }
    if (const auto* choice = statement.get_if<ir::stmt::Switch>()) {
      for (const auto& c : choice->cases) collect_calls(module, c.body, names);
    }
    if (const auto* loop = statement.get_if<ir::stmt::Loop>()) {
      collect_calls(module, loop->body, names);
      collect_calls(module, loop->continuing, names);
    }
  }
}

// Sorting makes the result independent of the walk order. Duplicates are kept, so a comparison
// also checks how many calls there are, not just which functions are called.
Names callees(const ir::Module& module, const ir::Function& function) {
  Names names;
  collect_calls(module, function.body, names);
  std::sort(names.begin(), names.end());
  return names;
}

// Looks the name up among the module's functions. Entry points live in a separate list, so their
// `function` goes to the other overload.
Names callees(const ir::Module& module, const std::string& name) {
  return callees(module, module.functions[handle_of(module, name)]);
}

// The names of the functions the call-result expressions of `function` name, sorted.
Names call_results(const ir::Module& module, const ir::Function& function) {
  Names names;
  // A call that returns a value is recorded twice: as a Call statement in a block and as a
  // CallResult expression in the function's arena. Both name the callee, so a redirect has to
  // change both, and the tests check this list beside `callees`.
  for (const auto entry : function.expressions) {
    if (const auto* result = entry.value.get_if<ir::expr::CallResult>())
      names.push_back(name_of(module, result->function));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns a reference into `module`, which must outlive it.
const ir::EntryPoint& entry_point(const ir::Module& module, const std::string& name) {
  for (const auto& entry : module.entry_points) {
    if (entry.name == name) return entry;
  }
  throw std::runtime_error("no entry point " + name);
}

// `old_f` is overridden by `new_f`, which itself calls `old_f`; `user` calls it from every kind of
// nested block, `kept` is omitted, and the entry point `kept_ep` is named in the omit set too.
constexpr const char* OVERRIDE_SOURCE = R"(
fn old_f(x: f32) -> f32 { return x; }
fn new_f(x: f32) -> f32 { return old_f(x) * 2.0; }
fn side(x: f32) { }
fn user(n: i32) -> f32 {
  var acc = old_f(1.0);
  {
    acc += old_f(2.0);
  }
  if n > 0 {
    side(old_f(3.0));
  } else {
    acc += old_f(4.0);
  }
  switch n {
    case 1: { acc += old_f(5.0); }
    default: { acc += old_f(6.0); }
  }
  loop {
    acc += old_f(7.0);
    continuing {
      acc += old_f(8.0);
      break if acc > 10.0;
    }
  }
  return acc;
}
fn kept() -> f32 { return old_f(1.0); }
@fragment fn kept_ep() -> @location(0) vec4<f32> { return vec4<f32>(old_f(1.0) + user(1) + kept()); }
)";

TEST(Redirect, CallsOutsideReplacementAndOmitSetCallTheReplacement) {
  Redirector redirector(parse(OVERRIDE_SOURCE));
  const auto pair = redirector.redirect_function("old_f", "new_f", {"kept", "kept_ep"});
  ASSERT_TRUE(pair.has_value()) << pair.error().message();
  const ir::Module& module = redirector.module();
  // The returned pair holds the overridden function's handle first and the replacement's second.
  EXPECT_EQ(pair->first, handle_of(module, "old_f"));
  EXPECT_EQ(pair->second, handle_of(module, "new_f"));

  // Every nesting kind is rewritten, statements and call results alike.
  const ir::Function& user = module.functions[handle_of(module, "user")];
  // Parentheses pick the count constructor: eight copies of "new_f", one for each of the calls
  // old_f(1.0) to old_f(8.0) in `user`. "side" sorts after "new_f", so appending it keeps the list
  // sorted. It is missing from the call results below because `side` returns nothing.
  Names expected(8, "new_f");
  expected.push_back("side");
  EXPECT_EQ(callees(module, user), expected);
  EXPECT_EQ(call_results(module, user), Names(8, "new_f"));
  // The replacement keeps calling what it overrides; an omitted function is left alone.
  EXPECT_EQ(callees(module, "new_f"), Names{"old_f"});
  EXPECT_EQ(callees(module, "kept"), Names{"old_f"});
  EXPECT_EQ(call_results(module, module.functions[handle_of(module, "kept")]), Names{"old_f"});
  // Entry points are redirected whatever the omit set names.
  const ir::EntryPoint& ep = entry_point(module, "kept_ep");
  // `kept_ep` called old_f, user and kept; only the first changes, giving kept, new_f, user once
  // sorted. The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(callees(module, ep.function), (Names{"kept", "new_f", "user"}));
  EXPECT_EQ(call_results(module, ep.function), (Names{"kept", "new_f", "user"}));
  EXPECT_TRUE(platform::shader::valid::validate(module).has_value());
}

TEST(Redirect, MismatchesAndMissingFunctionsAreErrorsThatChangeNothing) {
  const std::string source = R"(
fn base(a: f32, b: i32) -> f32 { return a; }
fn other_arg(a: f32, b: u32) -> f32 { return a; }
fn other_result(a: f32, b: i32) -> i32 { return b; }
fn no_result(a: f32, b: i32) { }
fn no_result_either(a: f32) { }
fn caller() -> f32 { no_result(1.0, 2); return base(1.0, 2); }
)";
  // One refused redirection: the two names as passed, the error expected and its exact text.
  struct Case {
    const char* overridden;
    const char* replacement;
    RedirectError error;
    const char* message;
  };
  // Both errors about a mismatch carry the names in call order, overridden first. `other_arg`
  // differs from `base` in its second argument (u32 against i32), `other_result` in its return
  // type. A function with no result does not match one that returns f32, whichever of the two is
  // overridden.
  const std::vector<Case> cases = {
      {"absent",
       "base",
       {RedirectError::FunctionMissing{"absent"}},
       "can't find function absent for redirection"},
      {"base",
       "absent",
       {RedirectError::FunctionMissing{"absent"}},
       "can't find function absent for redirection"},
      {"base",
       "other_arg",
       {RedirectError::ArgumentTypesDiffer{"base", "other_arg"}},
       "base cannot override other_arg due to argument mismatch"},
      {"base",
       "other_result",
       {RedirectError::ResultTypeDiffers{"base", "other_result"}},
       "base cannot override other_result due to return type mismatch"},
      {"base",
       "no_result",
       {RedirectError::ResultTypeDiffers{"base", "no_result"}},
       "base cannot override no_result due to return type mismatch"},
      {"no_result",
       "base",
       {RedirectError::ResultTypeDiffers{"no_result", "base"}},
       "no_result cannot override base due to return type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.overridden) + " -> " + c.replacement);
    // Each case parses anew, so a change left behind by one refusal could not affect the next.
    Redirector redirector(parse(source));
    const auto result = redirector.redirect_function(c.overridden, c.replacement, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().message(), c.message);
    // `caller` calls both `base` and `no_result`, so a rewrite made before the refusal would show
    // here whichever of the two was overridden.
    EXPECT_EQ(callees(redirector.module(), "caller"), (Names{"base", "no_result"}));
  }

  // Only the arguments both functions take are compared, and the result need only agree in type.
  Redirector fewer(parse(source));
  // `no_result` takes (f32, i32) and `no_result_either` takes (f32): the shared first argument
  // agrees and neither returns anything, so the redirect is accepted.
  ASSERT_TRUE(fewer.redirect_function("no_result", "no_result_either", {}).has_value());
  EXPECT_EQ(callees(fewer.module(), "caller"), (Names{"base", "no_result_either"}));
  // The other way round, the replacement takes the extra argument. Nothing calls
  // `no_result_either`, so acceptance is the whole check.
  Redirector more(parse(source));
  ASSERT_TRUE(more.redirect_function("no_result_either", "no_result", {}).has_value());
}

TEST(Redirect, OnlyTheFirstFunctionOfTheOverriddenNameIsRedirected) {
  ir::Module module = parse(R"(
fn first() -> f32 { return 1.0; }
fn second() -> f32 { return 2.0; }
fn replacement() -> f32 { return 3.0; }
fn caller() -> f32 { return first() + second(); }
)");
  // Taken before the rename: afterwards a lookup of "second" would throw and one of "first" would
  // stop at the earlier function.
  const auto second = handle_of(module, "second");
  // WGSL does not allow two functions of one name in a module, so the duplicate is made in the IR.
  module.functions[second].name = "first";
  Redirector redirector(std::move(module));
  const auto pair = redirector.redirect_function("first", "replacement", {});
  ASSERT_TRUE(pair.has_value());
  // `second` stands directly after `first` in the arena, so this holds only if the earlier of the
  // two was chosen.
  EXPECT_EQ(pair->first.index() + 1, second.index());
  const ir::Module& out = redirector.module();
  // Compared by handle, since two functions are now called "first" and their names cannot tell
  // them apart.
  const auto called = Redirector::gather_requirements(out.functions[handle_of(out, "caller")].body);
  EXPECT_TRUE(called.contains(handle_of(out, "replacement")));
  EXPECT_TRUE(called.contains(second));
  EXPECT_EQ(called.size(), 2U);
}

TEST(Redirect, UnnamedFunctionIsABrokenInvariant) {
  ir::Module module = parse(R"(
fn a() { }
fn b() { }
fn c() { a(); }
)");
  // The unnamed function is the caller, neither of the two being redirected: one function without
  // a name is enough to stop the operation.
  module.functions[handle_of(module, "c")].name.reset();
  Redirector redirector(std::move(module));
  EXPECT_THROW((void)redirector.redirect_function("a", "b", {}), platform::base::Panic);
  // Nothing was rewritten before the check.
  const ir::Module& out = redirector.module();
  // `c` has lost its name, so it is reached by position: index 2, the third function. Its call
  // must still name `a`.
  EXPECT_EQ(Redirector::gather_requirements(out.functions[ir::Handle<ir::Function>::from_index(2)].body),
            (platform::base::HashSet<ir::Handle<ir::Function>>{handle_of(out, "a")}));
}

TEST(Redirect, BlockWalkReachesEveryKindOfNestedBlock) {
  // Each callee is called from one kind of nested block only.
  const ir::Module module = parse(R"(
fn f0() { }
fn f1() { }
fn f2() { }
fn f3() { }
fn f4() { }
fn f5() { }
fn f6() { }
fn goal() { }
fn walk(n: i32) {
  { f0(); }
  if n > 0 { f1(); } else { f2(); }
  switch n {
    case 1: { f3(); }
    default: { f4(); }
  }
  loop {
    f5();
    continuing {
      f6();
      break if n > 2;
    }
  }
}
)");
  using Set = platform::base::HashSet<ir::Handle<ir::Function>>;
  const ir::Block& body = module.functions[handle_of(module, "walk")].body;
  Set all;
  // f0 to f6 stand, in order, for a plain block, the two branches of an if, a case, the default, a
  // loop body and its continuing block. A walk that skips one kind loses exactly that handle.
  for (int i = 0; i < 7; ++i) all.insert(handle_of(module, "f" + std::to_string(i)));
  EXPECT_EQ(Redirector::gather_requirements(body), all);
  const auto target = handle_of(module, "goal");
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const auto from = handle_of(module, "f" + std::to_string(i));
    // redirect_block rewrites its argument in place, so each round works on a fresh copy and
    // `body` keeps its seven original callees.
    ir::Block copy = body;
    Redirector::redirect_block(copy, from, target);
    // Each callee is called once, so after the rewrite `from` must be gone and `goal` present,
    // with the other six untouched.
    Set expected = all;
    expected.erase(from);
    expected.insert(target);
    EXPECT_EQ(Redirector::gather_requirements(copy), expected);
  }
  EXPECT_TRUE(Redirector::gather_requirements(ir::Block{}).empty());
}

// The module's function names in arena order.
Names function_order(const ir::Module& module) {
  Names names;
  for (const auto entry : module.functions) names.push_back(entry.value.name.value_or("<unnamed>"));
  return names;
}

// Fails unless every function of `module` stands after each function it calls.
void expect_callees_first(const ir::Module& module) {
  for (const auto entry : module.functions) {
    for (const auto callee : Redirector::gather_requirements(entry.value.body)) {
      // The comparison is strict, so a function that calls itself fails as well.
      EXPECT_LT(callee.index(), entry.handle.index())
          << name_of(module, entry.handle) << " calls " << name_of(module, callee);
    }
  }
}

// The handles a circular-dependency listing names, one "    [index]," line each inside braces.
std::vector<std::uint32_t> listed_handles(const std::string& listing) {
  std::vector<std::uint32_t> handles;
  EXPECT_EQ(listing.substr(0, 2), "{\n");
  EXPECT_EQ(listing.back(), '}');
  // Starts past "{\n" and stops at the closing brace. For "{\n    [3],\n}" the one line runs from
  // 2 to the newline at 10; stoul reads "3],", stops at the bracket and gives 3; `at` becomes 11,
  // the brace, and the loop ends.
  std::size_t at = 2;
  while (at < listing.size() - 1) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    EXPECT_EQ(line.substr(0, 5), "    [");
    EXPECT_EQ(line.substr(line.size() - 2), "],");
    handles.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(5))));
    at = end + 1;
  }
  // Sorted so that the tests do not depend on the order in which the listing names the handles.
  std::sort(handles.begin(), handles.end());
  return handles;
}

TEST(Redirect, IntoModulePutsEveryFunctionAfterItsCallees) {
  // A plain chain: a calls b calls c.
  {
    const ir::Module source = parse(R"(
fn a() -> f32 { return b(); }
fn b() -> f32 { return c(); }
fn c() -> f32 { return 1.0; }
@fragment fn main() -> @location(0) vec4<f32> { return vec4<f32>(a()); }
)");
    auto out = Redirector(source).into_module();
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(function_order(*out), (Names{"c", "b", "a"}));
    // Spans come over unshifted.
    for (const auto entry : out->functions) {
      // Handles differ between the two modules once functions are reordered, so each span is
      // matched to its source function by name.
      EXPECT_EQ(out->functions.get_span(entry.handle),
                source.functions.get_span(handle_of(source, *entry.value.name)));
    }
    ASSERT_EQ(out->entry_points.size(), 1U);
    EXPECT_EQ(callees(*out, out->entry_points[0].function), Names{"a"});
    EXPECT_TRUE(platform::shader::valid::validate(*out).has_value());
  }
  // Redirection leaves each caller before the replacement it now calls: once s0, s1 and s2 are
  // redirected, u calls r0 calls r1 calls r2, the reverse of the order they stand in.
  {
    Redirector redirector(parse(R"(
fn s0() { }
fn s1() { }
fn s2() { }
fn u() { s0(); }
fn r0() { s1(); }
fn r1() { s2(); }
fn r2() { }
@compute @workgroup_size(1) fn main() { u(); s0(); }
)"));
    // Each text packs two names of two characters: "s0r0" redirects s0 to r0. The omit set is
    // empty, so `u` and the entry point are both rewritten by the first pair.
    for (const char* pair : {"s0r0", "s1r1", "s2r2"}) {
      const std::string text = pair;
      ASSERT_TRUE(redirector.redirect_function(text.substr(0, 2), text.substr(2), {}).has_value());
    }
    auto out = std::move(redirector).into_module();
    ASSERT_TRUE(out.has_value()) << out.error().message();
    // Seven functions come back. The last three are the callers in a forced order; the four before
    // them call nothing, so they are sorted before being compared.
    Names order = function_order(*out);
    // The functions that call nothing come first, in any order; then the chain u -> r0 -> r1 -> r2.
    EXPECT_EQ(Names(order.end() - 3, order.end()), (Names{"r1", "r0", "u"}));
    std::sort(order.begin(), order.end() - 3);
    EXPECT_EQ(Names(order.begin(), order.end() - 3), (Names{"r2", "s0", "s1", "s2"}));
    expect_callees_first(*out);
    EXPECT_EQ(callees(*out, "u"), Names{"r0"});
    // The entry point called u and s0; its call of s0 now names r0, and both handles must be right
    // for the rebuilt arena.
    EXPECT_EQ(callees(*out, out->entry_points[0].function), (Names{"r0", "u"}));
    EXPECT_TRUE(platform::shader::valid::validate(*out).has_value());
  }
  // No functions: the entry points come back alone.
  {
    auto out = Redirector(parse("@compute @workgroup_size(4, 2) fn main() { }")).into_module();
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->functions.empty());
    ASSERT_EQ(out->entry_points.size(), 1U);
    EXPECT_EQ(out->entry_points[0].name, "main");
    // The source gives two dimensions; WGSL takes the omitted third as 1.
    EXPECT_EQ(out->entry_points[0].workgroup_size, (std::array<std::uint32_t, 3>{4, 2, 1}));
  }
}

TEST(Redirect, CircularCallsNameEveryWaitingFunction) {
  // `waits` only waits on the cycle; `free` and `leaf` are rebuilt before the failure.
  constexpr const char* source = R"(
fn leaf() { }
fn free() { leaf(); }
fn o() { }
fn p() { leaf(); o(); }
fn q() { p(); }
fn waits() { q(); free(); }
)";
  struct Case {
    const char* name;
    const char* into;  // the call of `o` in `p` is pointed at this function
    // The functions that can never be placed: those on the cycle and those that reach it through
    // their calls.
    Names waiting;
  };
  // In the first case p calls itself; in the second p calls q, which calls p. Either way q depends
  // on p and `waits` on q, so the same three are left over.
  const std::vector<Case> cases = {
      {"self call", "p", {"p", "q", "waits"}},
      {"mutual calls", "q", {"p", "q", "waits"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ir::Module module = parse(source);
    // WGSL forbids recursion, so the parsed source has `p` call the harmless `o`, and the cycle is
    // closed afterwards by pointing that call elsewhere in the IR.
    Redirector::redirect_block(module.functions[handle_of(module, "p")].body, handle_of(module, "o"),
                               handle_of(module, c.into));
    std::vector<std::uint32_t> expected;
    // The listing gives arena indices, not names, so the expected names are turned into indices
    // while `module` still holds the functions; the next step moves it away.
    for (const auto& name : c.waiting) expected.push_back(handle_of(module, name).index());
    std::sort(expected.begin(), expected.end());

    auto out = Redirector(std::move(module)).into_module();
    ASSERT_FALSE(out.has_value());
    // get_if gives null for another kind of error; the assertion after it ends the test before
    // `cycle` is dereferenced.
    const auto* cycle = std::get_if<RedirectError::CircularDependency>(&out.error().value);
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(listed_handles(cycle->listing), expected);
    EXPECT_EQ(out.error().message(), "circular reference; can't find an order for : " + cycle->listing);
  }
}

TEST(Redirect, CallOfAFunctionTheModuleDoesNotHoldIsABrokenInvariant) {
  ir::Module module = parse("fn a() { } fn b() { a(); }");
  // The module holds two functions, at indices 0 and 1, so index 7 refers to nothing. That is
  // reported by a panic, not by the error result a cycle gives.
  Redirector::redirect_block(module.functions[handle_of(module, "b")].body, handle_of(module, "a"),
                             ir::Handle<ir::Function>::from_index(7));
  EXPECT_THROW((void)Redirector(std::move(module)).into_module(), platform::base::Panic);
}

}  // namespace redirector_test
