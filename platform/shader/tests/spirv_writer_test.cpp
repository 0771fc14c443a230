/*
 * Builds shader modules, either node by node in C++ or by parsing WGSL source, turns them into
 * SPIR-V words with write_module, and checks the outcome with the external spirv-val and spirv-dis
 * tools run through the shell. Tests that expect a usable binary go through valid() or
 * rejection(), and then search the disassembly for opcodes, decorations and capabilities. Tests
 * that expect a refusal look at the returned error instead. compute_module() and the PROGRAMS
 * table supply modules that several tests share and alter. In a hand-built module an expression is
 * appended before the nodes that use it, and loads and arithmetic are covered by an Emit statement
 * that comes before the statements consuming them.
 */
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/wgsl/parser.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace spirv_writer_test {

using namespace platform::shader::ir;
using platform::shader::spirv::write_module;
using platform::shader::spirv::WriterOptions;

// The second field is the width in bytes, so 4 means a 32-bit scalar; the 64-bit test below builds
// its types with 8.
const Scalar F32{ScalarKind::Float, 4};
const Scalar U32{ScalarKind::Uint, 4};
const Scalar I32{ScalarKind::Sint, 4};

// std::system hands the line to a shell, so a missing tool shows up as a non-zero status. The
// answer is not cached: each call starts the tool again.
bool have_validator() { return std::system("spirv-val --version >/dev/null 2>&1") == 0; }

// Runs the validator for one target environment; answers its output when it refuses the binary.
std::optional<std::string> rejection(const std::vector<std::uint32_t>& words, const std::string& env,
                                     const std::string& flags = "") {
  // mkstemp overwrites the six X characters in place with a unique suffix, so this has to be a
  // writable array and not a pointer to a literal. The unique name also keeps test processes
  // running in parallel from overwriting one another's binaries.
  char path[] = "/tmp/spirv_writer_testXXXXXX";
  const int fd = mkstemp(path);
  // A failure to create the file counts as a refusal, so the calling test fails with this text
  // instead of passing without having validated anything.
  if (fd < 0) return "no temporary file";
  // Only the name is needed from here on; the stream below opens the file again by path.
  close(fd);
  {
    // The inner scope matters: the stream's destructor flushes and closes the file before the
    // validator is started. Without it the tool could read an empty or truncated binary.
    std::ofstream out(path, std::ios::binary);
    // The words go out in the byte order of the host, 4 bytes each. SPIR-V readers recognise the
    // order from the magic number in the first word, so no swapping is needed.
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  // Derived from the unique path, so the log is as unique as the binary. It is a second file and
  // needs its own removal below.
  const std::string log = std::string(path) + ".log";
  // Both output streams go to the log, because the text is what a failing test prints. The flags
  // are pasted in as they are, so one string may hold several flags separated by spaces, and an
  // empty one just leaves an extra space.
  const std::string command =
      "spirv-val --target-env " + env + " " + flags + " " + path + " >" + log + " 2>&1";
  const int status = std::system(command.c_str());
  // The log is read in full before the files are removed, and the files are removed before the
  // status is looked at, so accepted and refused binaries clean up alike.
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  std::remove(log.c_str());
  // The exit status decides, not the text: a refusal that printed nothing still comes back as an
  // engaged optional holding an empty string, and callers test has_value().
  if (status == 0) return std::nullopt;
  return text;
}

// Runs spirv-dis on the words the same way rejection() runs the validator. The --raw-id switch
// keeps ids as plain numbers such as %12 instead of friendly names, which id_named() and the
// regular expressions further down depend on. If the tool cannot run, no text file appears and the
// answer is an empty string, so a search for expected text fails.
std::string disassembly(const std::vector<std::uint32_t>& words) {
  char path[] = "/tmp/spirv_writer_testXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  {
    // As in rejection(), the scope closes the stream so that the whole binary is on disk before
    // the tool opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  const std::string text_path = std::string(path) + ".txt";
  // The listing is written to a file with -o, and anything the tool prints is dropped, so messages
  // never mix with the text the tests search.
  const std::string command =
      "spirv-dis --raw-id " + std::string(path) + " -o " + text_path + " >/dev/null 2>&1";
  (void)std::system(command.c_str());
  // If the file does not exist the stream is in a failed state and the iterators yield nothing,
  // which is how a failed run turns into an empty string.
  std::ifstream in(text_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  std::remove(text_path.c_str());
  return text;
}

// Writes the module and checks that the validator accepts it for both targets; answers the text.
std::string valid(const Module& m, WriterOptions options = {}, const std::string& flags = "") {
  // Words on success, an error with a message otherwise. The options are taken as given, so the
  // version chosen here also selects the validator targets below.
  auto words = write_module(m, options);
  // The conditional keeps error() from being read on a result that holds a value.
  EXPECT_TRUE(words.has_value()) << (words.has_value() ? "" : words.error().message);
  // EXPECT_TRUE records the failure and carries on, so this return is what prevents dereferencing
  // an empty result. The caller gets an empty text, and its own searches fail as well.
  if (!words.has_value()) return "";
  // The version is encoded as major and minor bytes, 0x10300 being SPIR-V 1.3. Vulkan 1.1 accepts
  // SPIR-V up to 1.3, so such a binary is tried on both targets; a 0x10400 binary would be refused
  // by vulkan1.1 for its version alone and is tried on vulkan1.3 only.
  const std::vector<std::string> envs = options.version <= 0x10300
                                            ? std::vector<std::string>{"vulkan1.1", "vulkan1.3"}
                                            : std::vector<std::string>{"vulkan1.3"};
  for (const std::string& env : envs) {
    // A refusal on one target does not stop the loop, so a single run reports the problems of both
    // targets, each with the target's name and the full listing.
    const auto refused = rejection(*words, env, flags);
    EXPECT_FALSE(refused.has_value()) << env << ":\n" << refused.value_or("") << "\n" << disassembly(*words);
  }
  return disassembly(*words);
}

// Composite types hold handles of their component types, so callers add from the inside out:
// scalar or vector first, then the structure or array made of it. The name is optional; tests that
// look a structure up in the listing through OpName need one.
Handle<Type> add_type(Module& m, TypeInner inner, std::optional<std::string> name = std::nullopt) {
  return m.types.insert(Type{std::move(name), std::move(inner)}, Span{});
}
// Appends without emitting. The handle's index is the position in the function's expression arena,
// which emit() relies on when it covers a run of neighbours and which some tests use as a literal
// number. Creation order is therefore part of what these tests set up.
Handle<Expression> add(Function& f, Expression e) { return f.expressions.append(std::move(e), Span{}); }
// The C++ type of the argument picks the literal kind: 1.0F gives an f32 and 1U a u32. The
// suffixes at the call sites matter, since a plain int selects the signed overload defined further
// down.
Handle<Expression> lit(Function& f, float v) { return add(f, expr::Literal{{Literal::F32{v}}}); }
Handle<Expression> lit(Function& f, std::uint32_t v) { return add(f, expr::Literal{{Literal::U32{v}}}); }
// Takes both ends inclusively, while from_indices excludes its end, hence the + 1. With first at
// index 5 and last at index 8 the range is 5 to 9 and covers four expressions; passing the same
// handle twice emits just that one.
void emit(Block& b, Handle<Expression> first, Handle<Expression> last) {
  b.push(stmt::Emit{Range<Expression>::from_indices(first.index(), last.index() + 1)}, Span{});
}

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in;
// inside a helper it would leave the helper and let the test go on. It belongs at the start of a
// test, before any result is checked.
#define REQUIRE_VALIDATOR() \
  if (!have_validator()) GTEST_SKIP() << "spirv-val is not installed"

// A vertex stage reading a uniform block and a fragment stage writing a colour.
TEST(SpirvWriter, VertexFragmentPair) {
  REQUIRE_VALIDATOR();
  Module m;
  const auto vec3 = add_type(m, type::Vector{VectorSize::Tri, F32});
  const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
  // Four columns of four rows. With 16-byte columns it takes 64 bytes, which is where the next
  // member of the block starts.
  const auto mat4 = add_type(m, type::Matrix{VectorSize::Quad, VectorSize::Quad, F32});
  // Offsets are given by hand and have to agree with the member sizes: the matrix fills bytes 0 to
  // 63, the vector 64 to 79, and the total is 80.
  const auto camera_ty = add_type(m,
                                  type::Struct{{StructMember{"view_proj", mat4, std::nullopt, 0},
                                                StructMember{"hue", vec4, std::nullopt, 64}},
                                               80},
                                  "Camera");
  // The result structure mixes a built-in and a location, so the writer has to split it into
  // separate output variables. The true on Position asks for invariance, which the search for
  // Invariant below picks up, and the centroid sampling is repeated on the fragment input.
  const auto out_ty = add_type(
      m,
      type::Struct{
          {StructMember{"position", vec4, BuiltIn{BuiltInKind::Position, true}, 0},
           StructMember{"color", vec4, Location{0, Interpolation::Perspective, Sampling::Centroid, {}}, 16}},
          32},
      "VertexOutput");
  const auto camera = m.global_variables.append(
      GlobalVariable{
          "camera", {AddressSpaceKind::Uniform, {}}, ResourceBinding{0, 0}, camera_ty, std::nullopt},
      Span{});

  EntryPoint vs;
  vs.name = "vs_main";
  vs.stage = ShaderStage::Vertex;
  Function& f = vs.function;
  f.arguments.push_back(FunctionArgument{"pos", vec3, Location{0, {}, {}, {}}});
  // Inputs nothing reads still become interface variables with their capabilities.
  const auto u32 = add_type(m, type::Scalar{U32});
  // These arguments are never referenced by an expression. ViewIndex is what calls for the
  // MultiView capability, and the three draw-related inputs call for DrawParameters; both are
  // searched for in the listing.
  for (const BuiltInKind kind :
       {BuiltInKind::ViewIndex, BuiltInKind::BaseInstance, BuiltInKind::BaseVertex, BuiltInKind::DrawIndex}) {
    f.arguments.push_back(FunctionArgument{std::nullopt, u32, BuiltIn{kind, false}});
  }
  f.result = FunctionResult{out_ty, std::nullopt};
  // The body computes view_proj * vec4(pos, 1.0) and passes hue through. e0 is a pointer to the
  // whole block, e1 and e7 are pointers to its members 0 and 1, and e2 and e8 are the values
  // loaded from them. e9 then builds the output structure in member order, position before color.
  const auto e0 = add(f, expr::GlobalVariable{camera});
  const auto e1 = add(f, expr::AccessIndex{e0, 0});
  const auto e2 = add(f, expr::Load{e1});
  const auto e3 = add(f, expr::FunctionArgument{0});
  const auto e4 = lit(f, 1.0F);
  const auto e5 = add(f, expr::Compose{vec4, {e3, e4}});
  // Matrix on the left and vector on the right, which is why the listing must contain
  // OpMatrixTimesVector and not a component-wise product.
  const auto e6 = add(f, expr::Binary{BinaryOperator::Multiply, e2, e5});
  const auto e7 = add(f, expr::AccessIndex{e0, 1});
  const auto e8 = add(f, expr::Load{e7});
  const auto e9 = add(f, expr::Compose{out_ty, {e6, e8}});
  // Two ranges instead of one: e3 is a function argument and e4 a literal, which need no
  // evaluation and are left out of the emitted runs. Everything e9 depends on is emitted before
  // the return.
  emit(f.body, e1, e2);
  emit(f.body, e5, e9);
  f.body.push(stmt::Return{e9}, Span{});
  m.entry_points.push_back(std::move(vs));

  EntryPoint fs;
  fs.name = "fs_main";
  fs.stage = ShaderStage::Fragment;
  // Asks for depth tests before the shader runs; the EarlyFragmentTests search below depends on
  // it.
  fs.early_depth_test = EarlyDepthTestForce{};
  // Same location and same sampling as the color member of the vertex output, so the two stages
  // form a matching pair.
  fs.function.arguments.push_back(FunctionArgument{"color", vec4, Location{0, {}, Sampling::Centroid, {}}});
  fs.function.result = FunctionResult{vec4, Location{0, {}, {}, {}}};
  const auto c0 = add(fs.function, expr::FunctionArgument{0});
  fs.function.body.push(stmt::Return{c0}, Span{});
  m.entry_points.push_back(std::move(fs));

  const std::string text = valid(m);
  EXPECT_NE(text.find("OpDecorate %"), std::string::npos);
  EXPECT_NE(text.find("BuiltIn Position"), std::string::npos);
  EXPECT_NE(text.find("Invariant"), std::string::npos);
  EXPECT_NE(text.find("Centroid"), std::string::npos);
  EXPECT_NE(text.find("OriginUpperLeft"), std::string::npos);
  EXPECT_NE(text.find("EarlyFragmentTests"), std::string::npos);
  // A column of four 4-byte floats is 16 bytes long, and that is the distance between columns in
  // the uniform block.
  EXPECT_NE(text.find("MatrixStride 16"), std::string::npos);
  EXPECT_NE(text.find("OpMatrixTimesVector"), std::string::npos);
  EXPECT_NE(text.find("OpCapability MultiView"), std::string::npos);
  EXPECT_NE(text.find("OpCapability DrawParameters"), std::string::npos);
  EXPECT_NE(text.find("BuiltIn ViewIndex"), std::string::npos);
  // The same module once more as SPIR-V 1.4, whose rules for entry point interfaces differ. The
  // text is ignored; validation is the check.
  WriterOptions v14;
  v14.version = 0x10400;
  valid(m, v14);
}

// A compute stage with a runtime-sized storage array, a workgroup array, atomics, a loop and a switch.
Module compute_module(const std::function<void(Function&)>& before_return = {}) {
  Module m;
  const auto u32 = add_type(m, type::Scalar{U32});
  const auto f32 = add_type(m, type::Scalar{F32});
  const auto uvec3 = add_type(m, type::Vector{VectorSize::Tri, U32});
  const auto atomic_u32 = add_type(m, type::Atomic{U32});
  // A runtime-sized array with a stride of 4 bytes, one f32. A structure may carry such an array
  // only as its last member, which is how it is used next.
  const auto values_ty = add_type(m, type::Array{f32, ArraySizeDynamic{}, 4});
  const auto data_ty = add_type(m,
                                type::Struct{{StructMember{"count", atomic_u32, std::nullopt, 0},
                                              StructMember{"values", values_ty, std::nullopt, 4}},
                                             4},
                                "Data");
  // Sixty-four elements to match the workgroup size of 64 below, so a local invocation index from
  // 0 to 63 names one element per invocation.
  const auto tile_ty = add_type(m, type::Array{f32, std::uint32_t{64}, 4});
  // Both flags are needed: the shader loads elements, stores to the first one and updates the
  // counter atomically.
  AddressSpace storage{AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}};
  const auto data = m.global_variables.append(
      GlobalVariable{"data", storage, ResourceBinding{0, 1}, data_ty, std::nullopt}, Span{});
  const auto tile = m.global_variables.append(
      GlobalVariable{"tile", {AddressSpaceKind::WorkGroup, {}}, std::nullopt, tile_ty, std::nullopt}, Span{});

  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  cs.workgroup_size = {64, 1, 1};
  Function& f = cs.function;
  f.arguments.push_back(FunctionArgument{"gid", uvec3, BuiltIn{BuiltInKind::GlobalInvocationId, false}});
  f.arguments.push_back(FunctionArgument{"li", u32, BuiltIn{BuiltInKind::LocalInvocationIndex, false}});
  // Positions in this list are relied on elsewhere: g is expression 0, vals 1, gid 2, li 3, t 4,
  // gx 5, elem_ptr 6, elem 7 and tptr 8. The test for refused modules stores through index 8, so
  // an expression inserted before tptr would make that test fail for another reason than the one
  // it looks for.
  const auto g = add(f, expr::GlobalVariable{data});
  const auto vals = add(f, expr::AccessIndex{g, 1});
  const auto gid = add(f, expr::FunctionArgument{0});
  const auto li = add(f, expr::FunctionArgument{1});
  const auto t = add(f, expr::GlobalVariable{tile});
  const auto gx = add(f, expr::AccessIndex{gid, 0});
  const auto elem_ptr = add(f, expr::Access{vals, gx});
  const auto elem = add(f, expr::Load{elem_ptr});
  const auto tptr = add(f, expr::Access{t, li});
  // Covers gx, elem_ptr, elem and tptr. The handles before gx are variables, arguments and a
  // constant member access, which later nodes use without an Emit.
  emit(f.body, gx, tptr);
  // Amounts to tile[li] = data.values[gid.x]. The index is a run-time value, so this is the access
  // where bounds checking shows in the output.
  f.body.push(stmt::Store{tptr, elem}, Span{});
  f.body.push(stmt::ControlBarrier{Barrier{Barrier::WORK_GROUP}}, Span{});
  const auto cnt = add(f, expr::AccessIndex{g, 0});
  // Emitted after the barrier, in a run of its own, so the pointer to the counter is formed right
  // before the atomic statement that uses it.
  emit(f.body, cnt, cnt);
  const auto one = lit(f, 1U);
  // The placeholder for the value the atomic returns. The statement on the next line produces it,
  // so it stays outside the emitted ranges, and it must be appended first because the statement
  // needs its handle.
  const auto old = add(f, expr::AtomicResult{u32, false});
  f.body.push(stmt::Atomic{cnt, AtomicFunction{AtomicOperation::Add, std::nullopt}, one, old}, Span{});
  // Asks for the length through the pointer to the array member. The chain then adds the old
  // counter value, converts the sum to f32 and stores it in values[0].
  const auto len = add(f, expr::ArrayLength{vals});
  const auto sum = add(f, expr::Binary{BinaryOperator::Add, len, old});
  const auto len_f = add(f, expr::As{sum, ScalarKind::Float, 4});
  const auto first = add(f, expr::AccessIndex{vals, 0});
  // Covers len, sum, len_f and first. It has to follow the atomic statement, because sum reads
  // old.
  emit(f.body, len, first);
  f.body.push(stmt::Store{first, len_f}, Span{});
  // loop { switch li { case 1u, 2u: {...} default: { break; } } continuing { break if li > 3u; } }
  const auto three = lit(f, 3U);
  // Compares the local index with 3. Neither operand changes inside the loop, so for li = 5 the
  // loop ends after its first pass, while for li = 1 the condition stays false and the loop ends
  // only through the counter that loop bounding adds.
  const auto done = add(f, expr::Binary{BinaryOperator::Greater, li, three});
  stmt::Loop loop;
  stmt::Switch sw;
  sw.selector = li;
  // The last field marks fall-through. Case 1 has an empty body and true, so it shares the body of
  // case 2, which is the IR form of a WGSL case with two selectors.
  SwitchCase c1{std::uint32_t{1}, Block{}, true};
  SwitchCase c2{std::uint32_t{2}, Block{}, false};
  // Uses values computed before the loop. They are still available here because the code that
  // emitted them dominates the loop.
  c2.body.push(stmt::Store{tptr, len_f}, Span{});
  SwitchCase d{SwitchDefault{}, Block{}, false};
  // A break directly inside a switch leaves the switch, not the loop around it, so control still
  // goes on to the continuing block.
  d.body.push(stmt::Break{}, Span{});
  sw.cases.push_back(std::move(c1));
  sw.cases.push_back(std::move(c2));
  sw.cases.push_back(std::move(d));
  loop.body.push(std::move(sw), Span{});
  // The condition is emitted in the continuing block, since that is where break_if is evaluated.
  // Emitted in the body instead, it would belong to a block whose paths run through the switch.
  emit(loop.continuing, done, done);
  loop.break_if = done;
  f.body.push(std::move(loop), Span{});
  // The hook runs when the body is complete except for its return, so what it appends is reachable
  // code. A default-constructed std::function converts to false and is skipped.
  if (before_return) before_return(f);
  f.body.push(stmt::Return{}, Span{});
  m.entry_points.push_back(std::move(cs));
  return m;
}

// Writes one module several ways: with default options, with both kinds of checks off, and for
// SPIR-V 1.4 and 1.6. Comparing the first two listings shows which instructions the checks
// contribute.
TEST(SpirvWriter, ComputeWithRuntimeArrayAtomicsLoopAndSwitch) {
  REQUIRE_VALIDATOR();
  const Module m = compute_module();
  const std::string checked = valid(m);
  // The dynamic index into the runtime array is clamped by its length, the loop is bounded, and the
  // workgroup array starts cleared.
  EXPECT_NE(checked.find("OpArrayLength"), std::string::npos);
  // UMin stands for the index clamp, so it has to be present here and absent from the listing
  // written without bounds checks.
  EXPECT_NE(checked.find("UMin"), std::string::npos);
  EXPECT_NE(checked.find("OpLoopMerge"), std::string::npos);
  EXPECT_NE(checked.find("OpSwitch"), std::string::npos);
  EXPECT_NE(checked.find("OpAtomicIAdd"), std::string::npos);
  EXPECT_NE(checked.find("LocalSize 64 1 1"), std::string::npos);
  EXPECT_NE(checked.find("OpControlBarrier"), std::string::npos);
  // Comes from the stride of 4 given to the f32 array in the storage buffer.
  EXPECT_NE(checked.find("ArrayStride 4"), std::string::npos);

  // Both switches are turned off together, so this one listing serves for the missing clamp and
  // for the missing loop counter. It must still validate.
  WriterOptions trusted;
  trusted.bounds_checks = false;
  trusted.loop_bounding = false;
  const std::string plain = valid(m, trusted);
  EXPECT_EQ(plain.find("UMin"), std::string::npos);
  EXPECT_NE(checked.find("OpAll"), std::string::npos);  // the loop's counter runs out
  EXPECT_EQ(plain.find("OpAll"), std::string::npos);
  WriterOptions v14;
  v14.version = 0x10400;
  valid(m, v14);
  v14.version = 0x10600;
  valid(m, v14);
}

// Needs no validator, since nothing here should get as far as a binary; the refusals come from
// write_module itself.
TEST(SpirvWriter, RefusesWhatItCannotExpress) {
  Module m = compute_module();
  WriterOptions old;
  // SPIR-V 1.0 lies below the versions the writer accepts, even though the module itself is fine
  // and is written in the test above.
  old.version = 0x10000;
  EXPECT_FALSE(write_module(m, old).has_value());
  // An expression handle past the arena, and an abstract literal left behind, are errors, not crashes.
  const Module bad = compute_module([](Function& f) {
    // compute_module() appends 18 expressions before the hook runs, so the valid indices are 0 to
    // 17 and 9999 is far outside.
    f.body.push(stmt::Store{Handle<Expression>::from_index(9999), Handle<Expression>{}}, Span{});
  });
  EXPECT_FALSE(write_module(bad, {}).has_value());
  const Module abstract = compute_module([](Function& f) {
    const auto a = add(f, expr::Literal{{Literal::AbstractInt{3}}});
    // Index 8 is tptr, the pointer to one tile element. The target of the store is therefore good,
    // and the abstract literal is what must be refused.
    f.body.push(stmt::Store{Handle<Expression>::from_index(8), a}, Span{});
  });
  const auto result = write_module(abstract, {});
  // ASSERT and not EXPECT, because the next line reads error(), which a successful result does not
  // have.
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("abstract"), std::string::npos);
}

// Completes the set of literal helpers. With just the float and unsigned overloads a call such as
// lit(f, 2) would be ambiguous, because int converts equally well to both.
Handle<Expression> lit(Function& f, std::int32_t v) { return add(f, expr::Literal{{Literal::I32{v}}}); }

// Declares an image, sampler or similar opaque resource in bind group 0. The caller chooses the
// binding number and keeps it distinct within the module.
Handle<GlobalVariable> resource(Module& m, const char* name, Handle<Type> ty, std::uint32_t binding) {
  return m.global_variables.append(
      GlobalVariable{name, {AddressSpaceKind::Handle, {}}, ResourceBinding{0, binding}, ty, std::nullopt},
      Span{});
}

// Every way a fragment stage samples, loads, queries and stores images, with discard and the
// fragment outputs that need execution modes and array-typed built-ins.
TEST(SpirvWriter, FragmentImagesAndBuiltIns) {
  REQUIRE_VALIDATOR();
  Module m;
  const auto f32 = add_type(m, type::Scalar{F32});
  const auto u32 = add_type(m, type::Scalar{U32});
  const auto boolean = add_type(m, type::Scalar{{ScalarKind::Bool, 1}});
  const auto vec2 = add_type(m, type::Vector{VectorSize::Bi, F32});
  const auto vec3 = add_type(m, type::Vector{VectorSize::Tri, F32});
  const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
  const auto ivec2 = add_type(m, type::Vector{VectorSize::Bi, I32});
  const auto tex2d =
      add_type(m, type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, false}});
  const auto tex_array =
      add_type(m, type::Image{ImageDimension::D2, true, ImageClassSampled{ScalarKind::Float, false}});
  const auto tex_cube_array =
      add_type(m, type::Image{ImageDimension::Cube, true, ImageClassSampled{ScalarKind::Float, false}});
  const auto tex_depth = add_type(m, type::Image{ImageDimension::D2, false, ImageClassDepth{false}});
  const auto tex_ms =
      add_type(m, type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, true}});
  // A write-only storage image. Its two-channel 32-bit float format lies outside the basic set,
  // which is what brings in the StorageImageExtendedFormats capability searched for below.
  const auto tex_storage =
      add_type(m, type::Image{ImageDimension::D2, false,
                              ImageClassStorage{StorageFormat::Rg32Float, {StorageAccess::STORE}}});
  // The flag separates a plain sampler from a comparison sampler. Both are needed, since the depth
  // image is read with a reference value and without one.
  const auto sampler = add_type(m, type::Sampler{false});
  const auto comparison = add_type(m, type::Sampler{true});
  // The vector takes bytes 0 to 15, depth starts at 16 and the mask at 20. The end at 24 is
  // rounded up to 32, because the vec4 gives the structure an alignment of 16.
  const auto out_ty =
      add_type(m,
               type::Struct{{StructMember{"color", vec4, Location{0, {}, {}, {}}, 0},
                             StructMember{"depth", f32, BuiltIn{BuiltInKind::FragDepth, false}, 16},
                             StructMember{"mask", u32, BuiltIn{BuiltInKind::SampleMask, false}, 20}},
                            32},
               "FragmentOutput");
  const auto g_tex = resource(m, "tex", tex2d, 0);
  const auto g_array = resource(m, "layers", tex_array, 1);
  const auto g_cube = resource(m, "cubes", tex_cube_array, 2);
  const auto g_depth = resource(m, "shadow", tex_depth, 3);
  const auto g_ms = resource(m, "msaa", tex_ms, 4);
  const auto g_storage = resource(m, "target", tex_storage, 5);
  const auto g_sampler = resource(m, "linear", sampler, 6);
  const auto g_comparison = resource(m, "compare", comparison, 7);

  EntryPoint fs;
  fs.name = "fs_main";
  fs.stage = ShaderStage::Fragment;
  Function& f = fs.function;
  // Linear interpolation is what becomes NoPerspective, and per-sample interpolation calls for the
  // SampleRateShading capability, as does the sample index argument.
  f.arguments.push_back(
      FunctionArgument{"uv", vec2, Location{0, Interpolation::Linear, Sampling::Sample, {}}});
  // In a fragment stage the position built-in is an input and is written as FragCoord, which the
  // list of needed strings checks.
  f.arguments.push_back(FunctionArgument{"pos", vec4, BuiltIn{BuiltInKind::Position, false}});
  f.arguments.push_back(FunctionArgument{"front", boolean, BuiltIn{BuiltInKind::FrontFacing, false}});
  f.arguments.push_back(FunctionArgument{"sample", u32, BuiltIn{BuiltInKind::SampleIndex, false}});
  f.result = FunctionResult{out_ty, std::nullopt};
  const auto uv = add(f, expr::FunctionArgument{0});
  const auto pos = add(f, expr::FunctionArgument{1});
  const auto front = add(f, expr::FunctionArgument{2});
  const auto sample = add(f, expr::FunctionArgument{3});
  const auto tex = add(f, expr::GlobalVariable{g_tex});
  const auto layers = add(f, expr::GlobalVariable{g_array});
  const auto cubes = add(f, expr::GlobalVariable{g_cube});
  const auto shadow = add(f, expr::GlobalVariable{g_depth});
  const auto msaa = add(f, expr::GlobalVariable{g_ms});
  const auto target = add(f, expr::GlobalVariable{g_storage});
  const auto linear = add(f, expr::GlobalVariable{g_sampler});
  const auto compare = add(f, expr::GlobalVariable{g_comparison});
  const auto half = lit(f, 0.5F);
  const auto two = lit(f, 2);
  // Built from literals alone, so it can be written as a constant. The sampling calls below need
  // that, because the ConstOffset operand takes a constant.
  const auto offset = add(f, expr::Compose{ivec2, {lit(f, 1), lit(f, -1)}});
  const auto zero_u = lit(f, 0U);
  // Marks the next free index. Everything appended up to here is an argument, a variable, a
  // literal or a constant and needs no Emit; everything from here to not_front is covered by one
  // range. New literals belong above this line to keep that split.
  const auto first = static_cast<std::uint32_t>(f.expressions.size());
  // Fills in what the sampling variants have in common and leaves offset, layer, depth reference,
  // gather and edge clamping unset. Callers set the extras on the returned value before adding it.
  const auto sample_at = [&](Handle<Expression> image, Handle<Expression> smp, Handle<Expression> coord,
                             SampleLevel level) {
    expr::ImageSample e;
    e.image = image;
    e.sampler = smp;
    e.coordinate = coord;
    e.level = level;
    return e;
  };
  // Gathers the four-component results, so that they can be summed into the colour output. Scalar
  // results go into depth_sum or the integer sum instead.
  std::vector<Handle<Expression>> colors;
  colors.push_back(add(f, sample_at(tex, linear, uv, SampleLevelAuto{})));
  colors.push_back(add(f, sample_at(tex, linear, uv, SampleLevelBias{half})));
  auto with_offset = sample_at(tex, linear, uv, SampleLevelExact{half});
  with_offset.offset = offset;
  colors.push_back(add(f, with_offset));
  const auto dx = add(f, expr::Derivative{DerivativeAxis::X, DerivativeControl::None, uv});
  // Asks for the fine variant, which is what needs the DerivativeControl capability; the X
  // derivative leaves the precision open.
  const auto dy = add(f, expr::Derivative{DerivativeAxis::Y, DerivativeControl::Fine, uv});
  colors.push_back(add(f, sample_at(tex, linear, uv, SampleLevelGradient{dx, dy})));
  auto gather = sample_at(tex, linear, uv, SampleLevelZero{});
  // Gathers the second channel of four texels instead of filtering one, combined with the same
  // constant offset.
  gather.gather = SwizzleComponent::Y;
  gather.offset = offset;
  colors.push_back(add(f, gather));
  auto edge = sample_at(tex, linear, uv, SampleLevelZero{});
  edge.clamp_to_edge = true;
  colors.push_back(add(f, edge));
  auto layered = sample_at(layers, linear, uv, SampleLevelAuto{});
  // The layer is a signed literal here and an unsigned one for the cube array, so both index types
  // pass through the writer.
  layered.array_index = two;
  colors.push_back(add(f, layered));
  // A cube is sampled by direction, hence three components, made of the two-component uv followed
  // by 0.5. Compose flattens the vector operand.
  const auto dir = add(f, expr::Compose{vec3, {uv, half}});
  auto cube = sample_at(cubes, linear, dir, SampleLevelAuto{});
  cube.array_index = zero_u;
  colors.push_back(add(f, cube));
  // A gather with a reference value compares four texels at once and becomes OpImageDrefGather. It
  // yields four components, which is why it joins the colours although it reads a depth image.
  auto depth_gather = sample_at(shadow, compare, uv, SampleLevelZero{});
  depth_gather.gather = SwizzleComponent::X;
  depth_gather.depth_ref = half;
  colors.push_back(add(f, depth_gather));
  // Drops two components of the fragment position and converts the rest to signed integers, since
  // unfiltered image access takes whole texel coordinates.
  const auto pos_xy = add(f, expr::Swizzle{VectorSize::Bi, pos, {SwizzleComponent::X, SwizzleComponent::Y}});
  const auto texel = add(f, expr::As{pos_xy, ScalarKind::Sint, 4});
  // The last operand is the mip level, set for this ordinary image. The next load is from a
  // multisampled image, which has samples instead of levels, so there the sample operand is set
  // and the level left out.
  colors.push_back(add(f, expr::ImageLoad{tex, texel, std::nullopt, std::nullopt, two}));
  colors.push_back(add(f, expr::ImageLoad{msaa, texel, std::nullopt, sample, std::nullopt}));
  // A comparison at level zero names its level explicitly and so becomes
  // OpImageSampleDrefExplicitLod.
  auto depth_compare = sample_at(shadow, compare, uv, SampleLevelZero{});
  depth_compare.depth_ref = half;
  const auto depth = add(f, depth_compare);
  // Reads the same depth image through the ordinary sampler. The result is a single number, so it
  // can be added to the comparison result.
  const auto depth_plain = add(f, sample_at(shadow, linear, uv, SampleLevelAuto{}));
  const auto size = add(f, expr::ImageQuery{tex, ImageQuerySize{zero_u}});
  const auto levels = add(f, expr::ImageQuery{tex, ImageQueryNumLevels{}});
  const auto count = add(f, expr::ImageQuery{layers, ImageQueryNumLayers{}});
  const auto samples = add(f, expr::ImageQuery{msaa, ImageQueryNumSamples{}});
  // The size of a 2D image has two components. Its x is added to the three counts, so that all
  // four queries feed the mask output.
  const auto size_x = add(f, expr::AccessIndex{size, 0});
  auto sum = add(f, expr::Binary{BinaryOperator::Add, size_x, levels});
  sum = add(f, expr::Binary{BinaryOperator::Add, sum, count});
  sum = add(f, expr::Binary{BinaryOperator::Add, sum, samples});
  // Chains the additions left to right: color ends as colors[0] + colors[1] + ... and the later
  // nodes use just the last handle.
  auto color = colors[0];
  for (std::size_t i = 1; i < colors.size(); ++i)
    color = add(f, expr::Binary{BinaryOperator::Add, color, colors[i]});
  const auto depth_sum = add(f, expr::Binary{BinaryOperator::Add, depth, depth_plain});
  const auto result = add(f, expr::Compose{out_ty, {color, depth_sum, sum}});
  const auto not_front = add(f, expr::Unary{UnaryOperator::LogicalNot, front});
  // One range over everything since the recorded index. It goes in front of the discard and the
  // store, so the samples and derivatives are evaluated in the entry block and not under a
  // condition.
  emit(f.body, Handle<Expression>::from_index(first), not_front);
  // Kills the fragment when the face is not front-facing. The reject branch stays empty, so
  // front-facing fragments go on to the image store and the return.
  stmt::If discard;
  discard.condition = not_front;
  discard.accept.push(stmt::Kill{}, Span{});
  f.body.push(std::move(discard), Span{});
  f.body.push(stmt::ImageStore{target, texel, std::nullopt, color}, Span{});
  f.body.push(stmt::Return{result}, Span{});
  m.entry_points.push_back(std::move(fs));

  // The image instructions must be there whichever way the accesses are written, so the same
  // strings are expected with bounds checks on and off.
  for (const bool checks : {true, false}) {
    WriterOptions options;
    options.bounds_checks = checks;
    const std::string text = valid(m, options);
    for (const char* needed :
         {"OpCapability ImageQuery", "OpCapability SampledCubeArray",
          "OpCapability StorageImageExtendedFormats", "OpCapability SampleRateShading",
          "OpCapability DerivativeControl", "DepthReplacing", "BuiltIn SampleMask", "BuiltIn FragCoord",
          "NoPerspective", "OpKill", "OpImageDrefGather", "ConstOffset", "OpImageSampleDrefExplicitLod",
          "OpImageFetch", "OpImageWrite"}) {
      EXPECT_NE(text.find(needed), std::string::npos) << needed;
    }
    // The module asks for the number of mip levels itself, so this instruction is expected even
    // when no check needs it.
    EXPECT_EQ(text.find("OpImageQueryLevels") != std::string::npos, true);
  }
  // For SPIR-V 1.6 the discard is written as OpTerminateInvocation, while the runs above, at the
  // default version, expect OpKill.
  WriterOptions v16;
  v16.version = 0x10600;
  const std::string text = valid(m, v16);
  EXPECT_NE(text.find("OpTerminateInvocation"), std::string::npos);
}

// A parse failure is recorded together with the source, and an empty module is returned, so the
// caller goes on. Callers that index entry_points have to check first that there is one.
Module parsed(const std::string& source) {
  auto m = platform::shader::wgsl::parse_str(source);
  EXPECT_TRUE(m.has_value()) << (m.has_value() ? "" : m.error().message) << "\n" << source;
  if (!m.has_value()) return Module{};
  return std::move(*m);
}

// Each program is written as checked and as trusted code, for 1.3 and 1.4, and must validate.
struct Program {
  // Shown in the trace of a failing run, so it should be unique within the table.
  const char* name;
  const char* source;
  // Matrices of two-row columns in uniform buffers keep their 8-byte column stride, which the device
  // accepts with the standard uniform buffer layout.
  bool standard_uniform_layout = false;
};

// Two tests loop over this table, one to validate and one to rewire expressions, so a new entry is
// picked up by both. An entry has to parse and has to validate with bounds checks on and off. The
// layouts entry sets the last field because its uniform block holds a mat2x2<f32>: two f32 rows
// make a column of 8 bytes, whereas the older uniform buffer rules ask for strides that are
// multiples of 16.
const Program PROGRAMS[] = {
    {"arithmetic", R"(
@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(0) @binding(1) var<uniform> u: vec4<i32>;
fn mix_all(a: vec4<f32>, b: f32) -> vec4<f32> {
  var m = mat4x4<f32>(a, a, a, a);
  let t = transpose(m) * a + m[1] - (a * m);
  let n = -m + m * 2.0;
  return t * b + n[2] / vec4<f32>(3.0);
}
@compute @workgroup_size(8, 4, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = i32(id.x);
  let q = u.x / i + u.y % i - (i << 3u) + (i >> 1u);
  let w = id.y / id.z % 7u;
  let bits = (q & 5) | (q ^ 3) | ~q;
  let c = select(1.0, 2.0, (q > 0 && bits != 3) || !(w < 2u));
  let v = vec4<f32>(f32(q), f32(w), c, f32(bits)).zyxw;
  out[id.x] = mix_all(v, c) + vec4<f32>(v.xy, 1.0, 1.0);
  out[id.x].y = f32(u32(v.x)) + f32(i32(v.y)) + bitcast<f32>(w);
  var picked = select(vec2<f32>(1.0), vec2<f32>(2.0), q > 1);
  picked[id.y] = 3.0;
  let dynamic_value = vec3<f32>(1.0, 2.0, 3.0)[id.z] + picked[id.x] + mat2x2<f32>(picked, picked)[id.y][id.x];
  out[id.y][id.z] = dynamic_value + f32(vec2<u32>(1u, 2u)[w] + u32(abs(q)));
}
)"},
    {"math", R"(
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(1)
fn main(@builtin(local_invocation_id) lid: vec3<u32>) {
  let x = f32(lid.x) + 0.5;
  let v = vec3<f32>(x, 1.0, 2.0);
  var r = abs(x) + min(x, 1.0) + max(x, 2.0) + clamp(x, 0.0, 1.0) + saturate(x);
  r += cos(x) + cosh(x) + sin(x) + sinh(x) + tan(x) + tanh(x) + acos(x) + asin(x) + atan(x) + atan2(x, 1.0);
  r += asinh(x) + acosh(x) + atanh(x) + radians(x) + degrees(x) + ceil(x) + floor(x) + round(x) + fract(x);
  r += trunc(x) + exp(x) + exp2(x) + log(x) + log2(x) + pow(x, 2.0) + sqrt(x) + inverseSqrt(x) + sign(x);
  r += dot(v, v) + length(v) + distance(v, v) + normalize(v).x + cross(v, v).y + faceForward(v, v, v).z;
  r += reflect(v, v).x + fma(x, x, x) + mix(x, 1.0, 0.5) + mix(v, v, 0.5).x;
  r += step(x, 1.0) + smoothstep(0.0, 1.0, x) + determinant(mat2x2<f32>(1.0, 2.0, 3.0, 4.0));
  r += quantizeToF16(x) + ldexp(x, 2) + modf(x).fract + frexp(x).fract + f32(frexp(x).exp);
  let u = lid.x;
  let i = i32(lid.y);
  let ib = countTrailingZeros(u) + countLeadingZeros(u) + countOneBits(u) + reverseBits(u) +
      extractBits(u, 1u, 3u) + insertBits(u, 7u, 2u, 4u) + firstTrailingBit(u) + firstLeadingBit(u);
  let is = abs(i) + min(i, 2) + max(i, 3) + clamp(i, 0, 4) + sign(i) + firstLeadingBit(i) + extractBits(i, 1u, 2u) +
      countLeadingZeros(i) + dot(vec2<i32>(i, 1), vec2<i32>(2, i));
  let p = pack4x8snorm(vec4<f32>(x)) + pack4x8unorm(vec4<f32>(x)) + pack2x16snorm(vec2<f32>(x)) +
      pack2x16unorm(vec2<f32>(x)) + pack2x16float(vec2<f32>(x)) + pack4xI8(vec4<i32>(i)) + pack4xU8(vec4<u32>(u)) +
      pack4xI8Clamp(vec4<i32>(i)) + pack4xU8Clamp(vec4<u32>(u)) + dot4U8Packed(u, u) + u32(dot4I8Packed(u, u));
  r += unpack4x8snorm(p).x + unpack4x8unorm(p).y + unpack2x16snorm(p).x + unpack2x16unorm(p).y +
      unpack2x16float(p).x + f32(unpack4xI8(p).z) + f32(unpack4xU8(p).w);
  let b = all(vec2<bool>(r > 0.0, true)) && any(vec2<bool>(false, r < 1.0));
  out[0] = select(r, f32(ib) + f32(is), b);
}
)"},
    {"control_flow", R"(
var<private> counter: i32 = 3;
var<workgroup> shared_values: array<u32, 16>;
fn helper(p: ptr<function, i32>, k: i32) -> i32 {
  *p += k;
  return *p * 2;
}
@group(0) @binding(0) var<storage, read_write> out: array<i32, 4>;
@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) li: u32) {
  var total = 0;
  for (var i = 0; i < 10; i++) {
    if (i == 3) { continue; }
    if (i > 7) { break; }
    total += helper(&total, i);
  }
  var j = 0u;
  while (j < li) { j += 2u; }
  loop {
    j -= 1u;
    if j == 0u { break; }
    switch j {
      case 5u: { continue; }
      case 7u, default: { j -= 1u; }
    }
    continuing { break if j > 100u; }
  }
  switch (total) {
    case 1, 2: { total = 5; }
    case 3: { total = 6; fallthrough_guard(); }
    default: { total = 7; }
  }
  shared_values[li] = j;
  workgroupBarrier();
  storageBarrier();
  let v = workgroupUniformLoad(&shared_values[0]);
  out[li % 4u] = total + counter + i32(v);
}
fn fallthrough_guard() {}
)"},
    {"atomics", R"(
struct Counters { hits: atomic<u32>, signed_hits: atomic<i32>, }
@group(0) @binding(0) var<storage, read_write> counters: Counters;
var<workgroup> local_count: atomic<u32>;
@compute @workgroup_size(64)
fn main(@builtin(local_invocation_index) li: u32) {
  atomicStore(&local_count, 0u);
  let a = atomicAdd(&counters.hits, 1u) + atomicSub(&counters.hits, 1u) + atomicMax(&counters.hits, li) +
      atomicMin(&counters.hits, li) + atomicAnd(&counters.hits, 3u) + atomicOr(&counters.hits, 4u) +
      atomicXor(&counters.hits, 5u) + atomicExchange(&counters.hits, 6u) + atomicLoad(&local_count);
  let r = atomicCompareExchangeWeak(&counters.hits, 6u, a);
  if r.exchanged { atomicMax(&counters.signed_hits, i32(r.old_value)); }
  atomicAdd(&local_count, 1u);
}
)"},
    {"interfaces", R"(
enable clip_distances;
enable primitive_index;
enable dual_source_blending;
struct VertexIn {
  @location(0) position: vec3<f32>,
  @location(1) @interpolate(flat) material: u32,
  @builtin(instance_index) instance: u32,
  @builtin(vertex_index) vertex: u32,
}
struct VertexOut {
  @invariant @builtin(position) clip: vec4<f32>,
  @location(0) @interpolate(flat) material: u32,
  @location(1) @interpolate(linear, centroid) shade: f32,
  @location(2) @interpolate(perspective, sample) uv: vec2<f32>,
  @builtin(clip_distances) clip_distances: array<f32, 2>,
}
struct Push { scale: f32, offset: vec2<f32>, }
var<push_constant> push: Push;
@vertex
fn vs(input: VertexIn) -> VertexOut {
  var out: VertexOut;
  out.clip = vec4<f32>(input.position * push.scale, 1.0);
  out.material = input.material + input.instance + input.vertex;
  out.shade = push.offset.x;
  out.uv = push.offset;
  out.clip_distances = array<f32, 2>(1.0, -1.0);
  return out;
}
struct FragmentOut {
  @location(0) @blend_src(0) color: vec4<f32>,
  @location(0) @blend_src(1) blend: vec4<f32>,
  @builtin(frag_depth) depth: f32,
}
@fragment
fn fs_force(in: VertexOut, @builtin(front_facing) front: bool) -> @location(0) vec4<f32> {
  if !front { discard; }
  return vec4<f32>(f32(in.material), in.shade, in.uv);
}
@fragment
fn fs(in: VertexOut, @builtin(sample_index) si: u32, @builtin(sample_mask) mask: u32,
      @builtin(primitive_index) primitive: u32) -> FragmentOut {
  let d = dpdx(in.shade) + dpdyCoarse(in.shade) + fwidthFine(in.shade);
  return FragmentOut(vec4<f32>(d), vec4<f32>(f32(si + mask + primitive)), in.clip.z);
}
)"},
    {"textures", R"(
@group(0) @binding(0) var t2d: texture_2d<f32>;
@group(0) @binding(1) var t2da: texture_2d_array<f32>;
@group(0) @binding(2) var tcube: texture_cube<f32>;
@group(0) @binding(3) var tcubea: texture_cube_array<f32>;
@group(0) @binding(4) var t3d: texture_3d<f32>;
@group(0) @binding(5) var t1d: texture_1d<u32>;
@group(0) @binding(6) var tdepth: texture_depth_2d;
@group(0) @binding(7) var tdeptha: texture_depth_2d_array;
@group(0) @binding(8) var tms: texture_multisampled_2d<i32>;
@group(0) @binding(9) var tdms: texture_depth_multisampled_2d;
@group(0) @binding(10) var s: sampler;
@group(0) @binding(11) var sc: sampler_comparison;
@group(0) @binding(12) var storage_out: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(13) var storage_rw: texture_storage_2d_array<r32float, read_write>;
@group(0) @binding(14) var storage_ro: texture_storage_3d<rgba16uint, read>;
@fragment
fn main(@location(0) uv: vec2<f32>, @builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let p = vec2<i32>(pos.xy);
  var c = textureSample(t2d, s, uv) + textureSample(t2d, s, uv, vec2<i32>(1, 2));
  c += textureSampleBias(t2da, s, uv, 1, 0.5) + textureSampleLevel(tcube, s, vec3<f32>(uv, 1.0), 2.0);
  c += textureSampleGrad(t3d, s, vec3<f32>(uv, 0.0), vec3<f32>(0.1), vec3<f32>(0.2));
  c += textureSample(tcubea, s, vec3<f32>(uv, 1.0), 3u);
  c += textureGather(1, t2d, s, uv) + textureGather(tdepth, s, uv) + textureGatherCompare(tdeptha, sc, uv, 2, 0.5);
  c += vec4<f32>(textureSampleCompare(tdepth, sc, uv, 0.5) + textureSampleCompareLevel(tdeptha, sc, uv, 1, 0.5));
  c += vec4<f32>(textureSampleLevel(tdepth, s, uv, 1) + textureLoad(tdepth, p, 0) + textureLoad(tdms, p, 1));
  c += textureLoad(t2d, p, 1) + textureLoad(t2da, p, 2, 0) + vec4<f32>(textureLoad(t1d, 3, 0)) +
      vec4<f32>(textureLoad(tms, p, 2)) + textureLoad(storage_rw, p, 1) + vec4<f32>(textureLoad(storage_ro, vec3<i32>(p, 1)));
  c += textureSampleBaseClampToEdge(t2d, s, uv);
  let dims = textureDimensions(t2d) + textureDimensions(t2d, 1u) + textureDimensions(tcube) + textureDimensions(t2da) +
      vec2<u32>(textureDimensions(t1d), textureNumLayers(t2da)) + vec2<u32>(textureNumLevels(t3d), textureNumSamples(tms)) +
      textureDimensions(tdms) + textureDimensions(storage_rw) + textureDimensions(t3d).xy + vec2<u32>(textureNumLayers(tcubea));
  textureStore(storage_out, p, c);
  textureStore(storage_rw, p, 1, c);
  return c + vec4<f32>(vec2<f32>(dims), 0.0, 1.0);
}
)"},
    {"layouts", R"(
enable f16;
struct Light { color: vec3<f32>, intensity: f32, transform: mat3x3<f32>, half_vec: vec2<f16>, }
struct Scene { lights: array<Light, 4>, ambient: mat2x2<f32>, normals: array<mat4x3<f32>, 2>, count: u32, }
@group(0) @binding(0) var<uniform> scene: Scene;
struct Buffer { header: vec4<u32>, items: array<Light>, }
@group(1) @binding(0) var<storage, read> buffer_in: Buffer;
@group(1) @binding(1) var<storage, read_write> buffer_out: array<vec4<f32>>;
@group(1) @binding(2) var<storage> matrices: array<mat2x2<f32>>;
@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  let light = scene.lights[i];
  var local_lights = scene.lights;
  let m = local_lights[i % 4u].transform;
  let column = m[i % 3u];
  let element = column[i];
  let h = vec2<f32>(buffer_in.items[i].half_vec);
  let value_index = array<f32, 3>(1.0, 2.0, 3.0)[i];
  buffer_out[i] = vec4<f32>(light.color * light.intensity + scene.ambient[1].x + scene.normals[i][i], element + value_index) +
      vec4<f32>(buffer_in.items[i].color, f32(arrayLength(&buffer_in.items))) + vec4<f32>(h, matrices[i][1]) +
      vec4<f32>(f32(arrayLength(&buffer_out) + arrayLength(&matrices)));
}
)",
     true},
    {"constants_and_functions", R"(
const base_colors = array<vec3<f32>, 2>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0));
const identity = mat2x2<f32>(vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0));
struct Pair { a: vec2<f32>, b: i32, }
var<private> seed: Pair = Pair(vec2<f32>(0.5, 0.25), 9);
var<private> zeroed: array<u32, 3>;
fn pick(p: Pair, k: u32) -> vec3<f32> {
  var copy = p;
  copy.a = identity * copy.a;
  return base_colors[k % 2u] * copy.a.x + vec3<f32>(f32(copy.b));
}
fn nothing() {}
@fragment
fn main(@location(0) @interpolate(flat) k: u32) -> @location(0) vec4<f32> {
  nothing();
  zeroed[k % 3u] = k;
  let local_matrix = identity;
  let column = local_matrix[k % 2u];
  return vec4<f32>(pick(seed, k) + pick(Pair(column, 1), zeroed[0]), 1.0);
}
)"},
    {"subgroups", R"(
enable subgroups;
@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@compute @workgroup_size(64)
fn main(@builtin(subgroup_invocation_id) lane: u32, @builtin(subgroup_size) width: u32,
        @builtin(global_invocation_id) id: vec3<u32>) {
  let x = f32(lane);
  let ballot = subgroupBallot(lane > 3u);
  let any_set = subgroupAny(lane == 0u) && subgroupAll(width > 0u);
  let sums = subgroupAdd(x) + subgroupMul(x) + subgroupMin(x) + subgroupMax(x) + subgroupInclusiveAdd(x) +
      subgroupExclusiveMul(x);
  let bits = subgroupAnd(lane) | subgroupOr(lane) | subgroupXor(lane) | u32(subgroupMin(i32(lane)));
  let moved = subgroupBroadcastFirst(x) + subgroupBroadcast(x, 1u) + subgroupShuffle(x, 2u) +
      subgroupShuffleXor(x, 1u) + subgroupShuffleUp(x, 1u) + subgroupShuffleDown(x, 1u) +
      quadBroadcast(x, 0u) + quadSwapX(x) + quadSwapY(x) + quadSwapDiagonal(x);
  out[id.x] = vec4<f32>(sums, f32(bits + ballot.x), moved, select(0.0, 1.0, any_set));
}
)"},
    {"half_precision", R"(
enable f16;
struct Varyings { @builtin(position) position: vec4<f32>, @location(0) hue: vec4<f16>, @location(1) scale: f16, }
@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) hue: vec4<f16>) -> Varyings {
  let h = vec3<f16>(position) * 0.5h;
  return Varyings(vec4<f32>(vec3<f32>(h), 1.0), hue * hue.w, f16(length(position)));
}
@fragment
fn fs(v: Varyings) -> @location(0) vec4<f32> {
  let m = mat2x2<f16>(v.hue.xy, v.hue.zw) * v.scale;
  return vec4<f32>(v.hue) + vec4<f32>(vec2<f32>(m[0]), f32(i32(v.scale)), f32(u32(v.scale)));
}
)"},
    {"overrides", R"(
override block_width: u32 = 8u;
@id(7) override gain: f32 = 1.5;
override enabled: bool = true;
const table = array<vec2<f32>, 3>(vec2<f32>(1.0, 2.0), vec2<f32>(3.0, 4.0), vec2<f32>(5.0, 6.0));
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(block_width, 2)
fn main(@builtin(global_invocation_id) id: vec3<u32>,
        @builtin(num_workgroups) groups: vec3<u32>, @builtin(workgroup_id) wid: vec3<u32>) {
  var values = table;
  let k = id.x % 3u;
  let picked = values[k].y + table[k].x;
  if enabled {
    out[id.x] = picked * gain + f32(groups.y + wid.z);
  }
}
)"},
};

TEST(SpirvWriter, WgslProgramsValidate) {
  REQUIRE_VALIDATOR();
  for (const Program& program : PROGRAMS) {
    // Names the program in all failures reported within this iteration, since the expectations sit
    // in shared helpers.
    SCOPED_TRACE(program.name);
    const Module m = parsed(program.source);
    // An empty module here means that the source did not parse. parsed() has already reported
    // that, and writing the module would just add a second failure.
    if (m.entry_points.empty()) continue;
    for (const std::uint32_t version : {0x10300U, 0x10400U, 0x10600U}) {
      for (const bool checked : {true, false}) {
        // Skips one combination of the two inner loops, so 1.6 is tried with checks on and not
        // without them.
        if (version == 0x10600U && !checked) continue;
        WriterOptions options;
        options.version = version;
        // Bounds checks and loop bounding are switched together, so the mixed settings are not
        // covered here.
        options.bounds_checks = checked;
        options.loop_bounding = checked;
        valid(m, options, program.standard_uniform_layout ? "--uniform-buffer-standard-layout" : "");
      }
    }
  }
}

// Everything between `OpEntryPoint` and the end of its line.
std::string entry_point_line(const std::string& text) {
  // Finds the first entry point only, which is enough for modules that have one. The answer leaves
  // out the line break.
  const auto at = text.find("OpEntryPoint");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST(SpirvWriter, InterfaceListsFollowTheVersion) {
  REQUIRE_VALIDATOR();
  // The entry point touches data solely through the call to touch(), so a correct 1.4 interface
  // list needs the variables used by called functions too.
  const std::string source = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
var<private> scratch: u32;
fn touch() { data[0] = scratch; }
@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) li: u32) { scratch = li; touch(); }
)";
  const Module m = parsed(source);
  // Counting percent signs counts ids. In 1.3 the line holds the entry function and the input li,
  // which makes 2; from 1.4 on it also lists data and scratch, which makes 4.
  const std::string v13 = entry_point_line(valid(m));
  WriterOptions options;
  options.version = 0x10400;
  const std::string v14 = entry_point_line(valid(m, options));
  // 1.3 lists the input only; 1.4 adds the storage buffer reached through the call and the private.
  EXPECT_EQ(std::count(v13.begin(), v13.end(), '%'), 2) << v13;
  EXPECT_EQ(std::count(v14.begin(), v14.end(), '%'), 4) << v14;
}

// The raw id that `OpName` gives `name`, as "%N"; "" when none does.
std::string id_named(const std::string& text, const std::string& name) {
  // The quotes and the line break are part of the pattern, so looking for flat does not stop at
  // flat_block.
  const std::string tail = " \"" + name + "\"\n";
  // Steps from one OpName to the next. Member names are written with OpMemberName, which does not
  // contain this string, so they are passed over.
  for (std::size_t at = text.find("OpName %"); at != std::string::npos; at = text.find("OpName %", at + 1)) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    // "OpName " is 7 characters long, so the id starts at position 7 and runs to the next space.
    // In OpName %12 "flat" that space is at position 10, and substr(7, 3) gives %12.
    const std::size_t space = line.find(' ', 7);
    if (space != std::string::npos && line.substr(space) == tail) return line.substr(7, space - 7);
  }
  return "";
}

// Whether an instruction of `opcode` ends with the operands `tail`.
bool has_instruction(const std::string& text, const std::string& opcode, const std::string& tail) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The space after the opcode keeps a longer opcode with the same beginning from matching. The
    // size test comes before the subtraction, which would wrap around for a line shorter than the
    // tail. Callers start the tail with a space, so that " %5 1" does not match a line ending in
    // "%15 1".
    if (line.find(opcode + " ") != std::string::npos && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// Advances one character after each hit, so overlapping occurrences would count separately: "aa"
// is found twice in "aaa". The patterns used here do not overlap themselves.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A storage buffer of a structure ending in a runtime-sized array has that structure as its block: the
// array is the block's own last member, every access chain starts at the variable, and the length is
// asked of the variable. Buffers sharing the structure share one decoration; a buffer that is the
// runtime-sized array itself keeps the wrapping block.
TEST(SpirvWriter, StructuresEndingInRuntimeArraysAreTheirBuffersBlocks) {
  REQUIRE_VALIDATOR();
  // objects and more share the structure Objects, one read-only and one writable; tally has an
  // atomic in front of its array; flat is a bare runtime-sized array. Lengths are asked of all
  // four buffers.
  const Module m = parsed(R"(
struct Object { position: vec4<f32>, id: u32 }
struct Objects { count: u32, data: array<Object> }
struct Tally { total: atomic<u32>, slots: array<u32> }
@group(0) @binding(0) var<storage> objects: Objects;
@group(0) @binding(1) var<storage, read_write> more: Objects;
@group(0) @binding(2) var<storage, read_write> tally: Tally;
@group(0) @binding(3) var<storage, read_write> flat: array<vec4<f32>>;
@compute @workgroup_size(4)
fn main(@builtin(local_invocation_index) i: u32) {
  let n = arrayLength(&objects.data);
  tally.slots[i] = objects.data[i].id + arrayLength(&tally.slots);
  atomicAdd(&tally.total, n + objects.count);
  more.data[i] = objects.data[n - 1u];
  more.count = arrayLength(&more.data);
  flat[i] = objects.data[i].position + vec4<f32>(f32(arrayLength(&flat)));
}
)");
  for (const bool checked : {true, false}) {
    for (const std::uint32_t version : {0x10300U, 0x10600U}) {
      SCOPED_TRACE(::testing::Message()
                   << (checked ? "checked" : "trusted") << ", version " << std::hex << version);
      WriterOptions options;
      options.version = version;
      options.bounds_checks = checked;
      options.loop_bounding = checked;
      const std::string text = valid(m, options);
      // Ids are looked up again in each round, because other options may number the instructions
      // differently.
      const std::string objects_ty = id_named(text, "Objects");
      const std::string tally_ty = id_named(text, "Tally");
      // An empty id would turn the patterns below into text that cannot occur, so the test stops
      // here and prints the listing instead.
      ASSERT_FALSE(objects_ty.empty()) << text;
      ASSERT_FALSE(tally_ty.empty()) << text;
      // Two buffers use Objects, so a count of 2 would mean that the type was decorated once per
      // variable.
      EXPECT_EQ(count_of(text, "OpDecorate " + objects_ty + " Block\n"), 1U) << text;
      EXPECT_EQ(count_of(text, "OpDecorate " + tally_ty + " Block\n"), 1U) << text;
      // One pointer type serves both variables of this structure. The trailing line break makes
      // the id match in full.
      EXPECT_EQ(count_of(text, "OpTypePointer StorageBuffer " + objects_ty + "\n"), 1U) << text;
      // Only the flat array is wrapped.
      EXPECT_EQ(count_of(text, " Block\n"), 3U) << text;
      // The wrapper takes the variable's name with a suffix. The two searches after it make sure
      // that no such wrapper was made for the buffers that are structures already.
      EXPECT_NE(text.find("\"flat_block\""), std::string::npos);
      EXPECT_EQ(text.find("\"objects_block\""), std::string::npos);
      EXPECT_EQ(text.find("\"tally_block\""), std::string::npos);
      // The lengths: the variables' own members 1, and the wrapper's member 0.
      for (const std::string& var :
           {id_named(text, "objects"), id_named(text, "more"), id_named(text, "tally")})
        EXPECT_TRUE(has_instruction(text, "OpArrayLength", " " + var + " 1")) << var << "\n" << text;
      EXPECT_TRUE(has_instruction(text, "OpArrayLength", " " + id_named(text, "flat") + " 0")) << text;
    }
  }
}

// The same override-sized entry point is written in two forms: first with a decorated
// WorkgroupSize constant, then with the size given by ids in the execution mode.
TEST(SpirvWriter, WorkgroupSizesFromOverrides) {
  REQUIRE_VALIDATOR();
  const std::string source = R"(
@id(3) override width: u32 = 16u;
@compute @workgroup_size(width, 2)
fn main() {}
)";
  const Module m = parsed(source);
  // The override has the default 16, the second dimension is the literal 2 and the missing third
  // counts as 1, which gives LocalSize 16 2 1. The specialisable part is the composite constant,
  // whose first component carries the id 3 from the source.
  const std::string by_constant = valid(m);
  EXPECT_NE(by_constant.find("LocalSize 16 2 1"), std::string::npos);
  EXPECT_NE(by_constant.find("BuiltIn WorkgroupSize"), std::string::npos);
  EXPECT_NE(by_constant.find("SpecId 3"), std::string::npos);
  EXPECT_NE(by_constant.find("OpSpecConstantComposite"), std::string::npos);
  WriterOptions options;
  options.local_size_id = true;
  // Written and validated by hand instead of through valid(), which would also try this
  // default-version binary on vulkan1.1. The message after the assertion is evaluated only if it
  // fails, so reading error() there is fine.
  auto words = write_module(m, options);
  ASSERT_TRUE(words.has_value()) << words.error().message;
  const std::string by_id = disassembly(*words);
  EXPECT_NE(by_id.find("OpExecutionModeId"), std::string::npos);
  EXPECT_NE(by_id.find("LocalSizeId"), std::string::npos);
  // The id form needs the device's consent, which the validator is told about.
  EXPECT_FALSE(rejection(*words, "vulkan1.3", "--allow-localsizeid").has_value());
}

// Hostile modules: each is refused with a message instead of crashing or exhausting the stack.
// The structure of compute_module()'s storage buffer, whose last member is a runtime-sized array.
Handle<Type> runtime_sized_structure(Module& m) {
  const auto atomic_u32 = add_type(m, type::Atomic{U32});
  // Same shape as the buffer type in compute_module(): the 4-byte counter first, then the array
  // from offset 4 on.
  const auto values = add_type(m, type::Array{add_type(m, type::Scalar{F32}), ArraySizeDynamic{}, 4});
  return add_type(m,
                  type::Struct{{StructMember{"count", atomic_u32, std::nullopt, 0},
                                StructMember{"values", values, std::nullopt, 4}},
                               4},
                  "Data");
}

// Each case damages a freshly built compute_module() in one way. Reaching the end of the loop
// shows that the writer returned at all; the expectations then ask for an error with some text. No
// validator is needed.
TEST(SpirvWriter, HostileModulesAreRefused) {
  struct Case {
    const char* name;
    // Changes the module in place. Cases either add a global or alter the first entry point, which
    // compute_module() guarantees to exist.
    std::function<void(Module&)> spoil;
  };
  const std::vector<Case> cases = {
      {"global of a missing type",
       [](Module& m) {
         // The module holds far fewer than 1000 types, so the handle points past the end of the
         // type arena.
         m.global_variables.append(GlobalVariable{"x",
                                                  {AddressSpaceKind::Private, {}},
                                                  std::nullopt,
                                                  Handle<Type>::from_index(999),
                                                  std::nullopt},
                                   Span{});
       }},
      {"structure containing itself",
       [](Module& m) {
         // The current size is the index the next new type receives, so the member refers to the
         // very structure it is part of. Following members without a guard would never end.
         const auto self = Handle<Type>::from_index(static_cast<std::uint32_t>(m.types.size()));
         const auto ty = add_type(m, type::Struct{{StructMember{"me", self, std::nullopt, 0}}, 4});
         m.global_variables.append(
             GlobalVariable{"x", {AddressSpaceKind::Private, {}}, std::nullopt, ty, std::nullopt}, Span{});
       }},
      {"deeply nested blocks",
       [](Module& m) {
         // Wraps from the inside out: each round moves the blocks made so far into a new outer
         // one, which gives 1000 levels without copying them. This replaces the body, so the depth
         // is all there is to write.
         Block inner;
         for (int i = 0; i < 1000; ++i) {
           Block outer;
           outer.push(stmt::Block{std::move(inner)}, Span{});
           inner = std::move(outer);
         }
         m.entry_points[0].function.body = std::move(inner);
       }},
      {"long chain never emitted",
       [](Module& m) {
         // Every addition uses the previous one for both operands and none is emitted. A writer
         // that followed operands by recursion would go 100000 levels deep, and one that evaluated
         // both sides anew would double its work at each level. The condition of the If statement
         // is what leads it into the chain.
         Function& f = m.entry_points[0].function;
         f.body = Block{};
         auto at = lit(f, 1U);
         for (int i = 0; i < 100000; ++i) at = add(f, expr::Binary{BinaryOperator::Add, at, at});
         const auto arg = add(f, expr::FunctionArgument{1});
         (void)arg;
         f.body.push(stmt::If{add(f, expr::Binary{BinaryOperator::Equal, at, at}), Block{}, Block{}}, Span{});
       }},
      {"call to a missing function",
       [](Module& m) {
         // compute_module() adds no functions besides the entry point, so index 5 names nothing.
         m.entry_points[0].function.body = Block{};
         m.entry_points[0].function.body.push(stmt::Call{Handle<Function>::from_index(5), {}, std::nullopt},
                                              Span{});
       }},
      {"zero workgroup size",
       [](Module& m) {
         // A workgroup needs at least one invocation in each dimension; the other two stay at 1,
         // so the zero is the sole fault.
         m.entry_points[0].workgroup_size = {0, 1, 1};
       }},
      // A structure holding a runtime-sized array inside another type, or bound as a uniform buffer:
      // its array could not be the last member of the buffer's block.
      {"runtime-sized structure as a member",
       [](Module& m) {
         // The outer structure is bound in group 1, clear of the buffer the module already has in
         // group 0, so a binding clash cannot be the reason for the refusal.
         const auto data = runtime_sized_structure(m);
         const auto outer = add_type(m, type::Struct{{StructMember{"inner", data, std::nullopt, 0}}, 8});
         m.global_variables.append(GlobalVariable{"x",
                                                  {AddressSpaceKind::Storage, {StorageAccess::LOAD}},
                                                  ResourceBinding{1, 0},
                                                  outer,
                                                  std::nullopt},
                                   Span{});
       }},
      {"array of runtime-sized structures",
       [](Module& m) {
         const auto data = runtime_sized_structure(m);
         // A fixed count of 2 with a stride of 8 bytes. The elements have no fixed size, so no
         // stride could be right for them.
         const auto array = add_type(m, type::Array{data, std::uint32_t{2}, 8});
         m.global_variables.append(GlobalVariable{"x",
                                                  {AddressSpaceKind::Storage, {StorageAccess::LOAD}},
                                                  ResourceBinding{1, 0},
                                                  array,
                                                  std::nullopt},
                                   Span{});
       }},
      {"uniform runtime-sized structure",
       [](Module& m) {
         // Here the structure is used directly and not nested, as in the storage buffer that is
         // accepted; the uniform address space is the difference.
         m.global_variables.append(GlobalVariable{"x",
                                                  {AddressSpaceKind::Uniform, {}},
                                                  ResourceBinding{1, 0},
                                                  runtime_sized_structure(m),
                                                  std::nullopt},
                                   Span{});
       }},
      {"emit past the arena",
       [](Module& m) {
         // The range ends at 100000, while the arena holds 18 expressions.
         m.entry_points[0].function.body = Block{};
         m.entry_points[0].function.body.push(stmt::Emit{Range<Expression>::from_indices(0, 100000)}, Span{});
       }},
  };
  for (const Case& c : cases) {
    Module m = compute_module();
    c.spoil(m);
    const auto result = write_module(m, {});
    EXPECT_FALSE(result.has_value()) << c.name;
    // EXPECT_FALSE does not stop the test, so error() is read only when there is one.
    if (!result.has_value()) {
      EXPECT_FALSE(result.error().message.empty()) << c.name;
    }
  }
  // Just past 0x10600, the highest version the other tests ask for. The module is the undamaged
  // one, so the version alone is refused.
  WriterOptions future;
  future.version = 0x10700;
  EXPECT_FALSE(write_module(compute_module(), future).has_value());
}

// A fixed-size binding array of textures indexed per fragment, sampled through one sampler.
TEST(SpirvWriter, BindingArraysIndexedPerFragment) {
  REQUIRE_VALIDATOR();
  Module m;
  const auto u32 = add_type(m, type::Scalar{U32});
  const auto vec2 = add_type(m, type::Vector{VectorSize::Bi, F32});
  const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
  const auto tex2d =
      add_type(m, type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, false}});
  // Eight textures behind a single binding. The size is known, so the constant index 3 used below
  // is inside the array.
  const auto maps = add_type(m, type::BindingArray{tex2d, std::uint32_t{8}});
  const auto sampler = add_type(m, type::Sampler{false});
  const auto g_maps = resource(m, "maps", maps, 0);
  const auto g_sampler = resource(m, "linear", sampler, 1);
  EntryPoint fs;
  fs.name = "main";
  fs.stage = ShaderStage::Fragment;
  Function& f = fs.function;
  f.arguments.push_back(FunctionArgument{"uv", vec2, Location{0, {}, {}, {}}});
  // Integer inputs cannot be interpolated, so they have to be flat. The value can still differ
  // between fragments, which is what makes the index non-uniform.
  f.arguments.push_back(FunctionArgument{"which", u32, Location{1, Interpolation::Flat, {}, {}}});
  f.result = FunctionResult{vec4, Location{0, {}, {}, {}}};
  const auto uv = add(f, expr::FunctionArgument{0});
  const auto which = add(f, expr::FunctionArgument{1});
  const auto all_maps = add(f, expr::GlobalVariable{g_maps});
  const auto linear = add(f, expr::GlobalVariable{g_sampler});
  // One access with a run-time index and one with a constant, so both ways of picking a texture
  // from the array appear in the same shader.
  const auto picked = add(f, expr::Access{all_maps, which});
  const auto fixed = add(f, expr::AccessIndex{all_maps, 3});
  // One description is used for two samples. add() takes its argument by value, so changing the
  // image afterwards leaves the first sample as it was.
  expr::ImageSample sample;
  sample.image = picked;
  sample.sampler = linear;
  sample.coordinate = uv;
  const auto a = add(f, sample);
  sample.image = fixed;
  const auto b = add(f, sample);
  const auto sum = add(f, expr::Binary{BinaryOperator::Add, a, b});
  // The run starts at picked and ends at sum, so it also covers fixed and both samples, which lie
  // between them.
  emit(f.body, picked, sum);
  f.body.push(stmt::Return{sum}, Span{});
  m.entry_points.push_back(std::move(fs));
  const std::string text = valid(m);
  // The decoration and the capability both contain this word. That lets the last line of the test
  // prove with one search that switching the option off removes both.
  EXPECT_NE(text.find("NonUniform"), std::string::npos);
  EXPECT_NE(text.find("SampledImageArrayNonUniformIndexing"), std::string::npos);
  WriterOptions uniform;
  uniform.non_uniform_indexing = false;
  // A version above 1.3, so this variant is validated on vulkan1.3 alone.
  uniform.version = 0x10500;
  EXPECT_EQ(valid(m, uniform).find("NonUniform"), std::string::npos);
}

// Abstract values the front end leaves behind feed only conversions; unused abstract constants and
// overrides computed from other overrides are written too.
TEST(SpirvWriter, AbstractValuesAndComputedOverrides) {
  REQUIRE_VALIDATOR();
  // HALF and OFFSETS have no concrete type and become f32 when added to uv; UNUSED is never
  // referenced. white_point depends on another override: with the default exposure of 1.0 it is
  // 4.0, but a specialised exposure has to change it too.
  const std::string source = R"(
const HALF = 0.5;
const UNUSED = 3;
const OFFSETS = vec2(1.0, 2.0);
@id(0) override exposure: f32 = 1.0;
override white_point: f32 = 4.0 * exposure;
@fragment
fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  let splat = vec4<f32>(0.5);
  let shifted = uv + OFFSETS * HALF;
  return splat * white_point + vec4<f32>(shifted, 1.0, 1.0);
}
)";
  const Module m = parsed(source);
  const std::string text = valid(m);
  // The space at the end keeps OpSpecConstantOp and OpSpecConstantComposite from matching, so this
  // finds a scalar specialisation constant.
  EXPECT_NE(text.find("OpSpecConstant "), std::string::npos);
  // The computed override is evaluated from `exposure` in the body.
  EXPECT_NE(text.find("OpFMul"), std::string::npos);
}

// One WorkgroupSize constant would size every compute entry point: when they differ, the overrides
// that set sizes keep their defaults, each entry point has its literal size, and the other overrides
// stay specialisable. Written alone, an entry point keeps its sizes specialisable.
TEST(SpirvWriter, ComputeEntryPointsSizedDifferently) {
  REQUIRE_VALIDATOR();
  // a and b are sized by block, c by a literal, and d by the signed override wide. gain sets no
  // size, so it is the one that must stay specialisable.
  const std::string source = R"(
override block: u32 = 8u;
override wide: i32 = 16;
@id(5) override gain: f32 = 2.0;
@group(0) @binding(0) var<storage, read_write> out: array<f32>;
@compute @workgroup_size(block) fn a(@builtin(local_invocation_index) li: u32) { out[li] = f32(block); }
@compute @workgroup_size(block) fn b() { out[1] = f32(block); }
@compute @workgroup_size(4) fn c() { out[2] = gain; }
@compute @workgroup_size(wide, 2) fn d() { out[3] = f32(wide); }
)";
  const Module m = parsed(source);
  // Written with no entry point chosen, so all four go into one binary and their sizes conflict.
  const std::string together = valid(m);
  EXPECT_EQ(together.find("BuiltIn WorkgroupSize"), std::string::npos) << together;
  // With the defaults block = 8 and wide = 16 and missing dimensions as 1, a and b come out as 8 1
  // 1, c as 4 1 1 and d as 16 2 1. SpecId 5 is the id of gain.
  for (const char* size : {"LocalSize 8 1 1", "LocalSize 4 1 1", "LocalSize 16 2 1", "SpecId 5"})
    EXPECT_NE(together.find(size), std::string::npos) << size << "\n" << together;
  // `block` and `wide` would have had the ids after the largest given one.
  EXPECT_EQ(together.find("SpecId 6"), std::string::npos) << together;
  EXPECT_EQ(together.find("SpecId 7"), std::string::npos) << together;
  // Chosen alone, a and d are sized by an override and get the WorkgroupSize constant. c has the
  // literal size 4 and gets none, hence the comparison with its name.
  for (const char* name : {"a", "c", "d"}) {
    SCOPED_TRACE(name);
    WriterOptions one;
    one.entry_point = name;
    const std::string alone = valid(m, one);
    EXPECT_EQ(alone.find("BuiltIn WorkgroupSize") != std::string::npos, std::string(name) != "c") << alone;
  }
  WriterOptions missing;
  // Naming an entry point the module does not have is an error, not an empty binary.
  missing.entry_point = "nope";
  EXPECT_FALSE(write_module(m, missing).has_value());
  // An override without a default cannot be kept at it.
  const Module no_default = parsed(R"(
override block: u32;
@compute @workgroup_size(block) fn a() {}
@compute @workgroup_size(4) fn c() {}
)");
  // a and c differ in size, so block would have to be fixed at its default, and it has none.
  const auto refused = write_module(no_default, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("override block has none"), std::string::npos)
      << refused.error().message;
}

// Signed overrides size workgroups too: the size constant takes their bits as u32 components, which
// Vulkan 1.1 accepts without sizes given by id.
TEST(SpirvWriter, WorkgroupSizesFromSignedOverrides) {
  REQUIRE_VALIDATOR();
  // Pairs of source and expected literal size. Dimensions that are not written count as 1, so
  // blockSize = 8 alone gives 8 1 1, while a height of 4 and a literal 2 give 8 4 2.
  const struct {
    const char* source;
    const char* local_size;
  } cases[] = {
      {"override blockSize = 8;\n@compute @workgroup_size(blockSize) fn main() {}", "LocalSize 8 1 1"},
      {"override blockSize: i32 = 8;\n@id(2) override height: u32 = 4u;\n"
       "@compute @workgroup_size(blockSize, height, 2) fn main() {}",
       "LocalSize 8 4 2"},
      {"@id(1) override blockSize: i32 = 8;\n@group(0) @binding(0) var<storage, read_write> out: array<i32>;\n"
       "@compute @workgroup_size(blockSize, blockSize)\n"
       "fn main(@builtin(local_invocation_index) li: u32) { out[li] = blockSize; }",
       "LocalSize 8 8 1"},
      // Two entry points sized alike by one signed override share the size constant.
      {"override blockSize = 8;\n@compute @workgroup_size(blockSize) fn a() {}\n"
       "@compute @workgroup_size(blockSize) fn b() {}",
       "LocalSize 8 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Module m = parsed(c.source);
    const std::string text = valid(m);
    // The literal size shows the defaults; the three searches after it show that the size can
    // still be changed by specialisation. OpSpecConstantOp is the conversion of the signed value
    // into the unsigned component.
    EXPECT_NE(text.find(c.local_size), std::string::npos) << text;
    EXPECT_NE(text.find("BuiltIn WorkgroupSize"), std::string::npos) << text;
    EXPECT_NE(text.find("OpSpecConstantComposite"), std::string::npos) << text;
    EXPECT_NE(text.find("OpSpecConstantOp"), std::string::npos) << text;
    // The same sources in the form with sizes given by id. This goes to vulkan1.3 only and with
    // the flag that permits the form.
    WriterOptions by_id;
    by_id.local_size_id = true;
    auto words = write_module(m, by_id);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    EXPECT_FALSE(rejection(*words, "vulkan1.3", "--allow-localsizeid").has_value());
  }
}

// A module without entry points has nothing Vulkan can load: an error, not a binary it rejects.
TEST(SpirvWriter, ModulesWithoutEntryPointsAreRefused) {
  // Two ways to lack an entry point: nothing at all, and a helper function that no stage calls.
  const Module empty;
  const Module helpers = parsed("fn helper(x: f32) -> f32 { return x * 2.0; }");
  for (const Module* m : {&empty, &helpers}) {
    const auto result = write_module(*m, {});
    ASSERT_FALSE(result.has_value());
    // Compares the whole message, so a change of wording in the writer has to be made here as
    // well.
    EXPECT_EQ(result.error().message, "the module has no entry point: SPIR-V for Vulkan needs at least one");
  }
}

// Expressions rewired to arbitrary earlier operands: whatever the typifier accepts, the writer either
// writes or refuses, and never crashes.
TEST(SpirvWriter, RewiredExpressionsNeverCrash) {
  // A fixed start value makes each run generate the same sequence, so a crash can be reproduced.
  // The state runs on across rounds and programs, so inserting a program into the table changes
  // the modules made after it.
  std::uint32_t state = 12345;
  const auto next = [&state] {
    // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator repeat
    // quickly, the lowest one simply alternating, and callers use the remainder, so the low 8 bits
    // are dropped first.
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  };
  for (const Program& program : PROGRAMS) {
    const Module original = parsed(program.source);
    for (int round = 0; round < 40; ++round) {
      // A fresh copy for each round, so a module carries at most three changes and they do not
      // pile up over the 40 rounds.
      Module m = original;
      // Without an entry point there is nothing to change, and the remaining rounds would be no
      // different. It also avoids a remainder by zero on the next line.
      if (m.entry_points.empty()) break;
      Function& f = m.entry_points[next() % m.entry_points.size()].function;
      // With fewer than two expressions there is no earlier operand to choose, and size - 1 would
      // be zero in the remainder below.
      if (f.expressions.size() < 2) continue;
      for (int change = 0; change < 3; ++change) {
        // Picks any expression but the first: with 10 expressions the remainder is 0 to 8 and the
        // index 1 to 9. Index 0 is left out because nothing comes before it.
        const auto at =
            Handle<Expression>::from_index(1 + next() % static_cast<std::uint32_t>(f.expressions.size() - 1));
        // Operands lie strictly before the expression that uses them, so rewiring breaks types but
        // never the order and never creates a cycle. The index of at is at least 1, so the
        // remainder is defined.
        const auto earlier = Handle<Expression>::from_index(next() % at.index());
        const auto other = Handle<Expression>::from_index(next() % at.index());
        switch (next() % 6) {
          case 0:
            f.expressions[at] = expr::Load{earlier};
            break;
          case 1:
            f.expressions[at] = expr::Access{earlier, other};
            break;
          case 2:
            // The member index runs from 0 to 4, so even a four-component vector is sometimes
            // indexed past its end.
            f.expressions[at] = expr::AccessIndex{earlier, next() % 5};
            break;
          case 3:
            f.expressions[at] = expr::Binary{BinaryOperator::Multiply, earlier, other};
            break;
          case 4:
            f.expressions[at] = expr::As{earlier, ScalarKind::Uint, std::nullopt};
            break;
          default:
            f.expressions[at] = expr::Math{MathFunction::Dot, earlier, other, std::nullopt, std::nullopt};
            break;
        }
      }
      // Either outcome is fine; a refusal must carry a message. Binaries that are written are not
      // handed to the validator, so this test runs without it.
      const auto written = write_module(m, {});
      if (!written.has_value()) {
        EXPECT_FALSE(written.error().message.empty());
      }
    }
  }
}

TEST(SpirvWriter, EarlyDepthTestModes) {
  REQUIRE_VALIDATOR();
  // The shader writes its own depth, since the three conservative modes make a promise about how
  // that written depth relates to the original one.
  const std::string source = R"(
@fragment
fn main(@builtin(position) p: vec4<f32>) -> @builtin(frag_depth) f32 { return p.z * 0.5; }
)";
  struct Case {
    EarlyDepthTest test;
    const char* mode;
  };
  // One row per setting: forced early tests, and the three promises that the written depth is not
  // smaller, not larger or unchanged.
  for (const Case& c : {Case{EarlyDepthTestForce{}, "EarlyFragmentTests"},
                        Case{EarlyDepthTestAllow{ConservativeDepth::GreaterEqual}, "DepthGreater"},
                        Case{EarlyDepthTestAllow{ConservativeDepth::LessEqual}, "DepthLess"},
                        Case{EarlyDepthTestAllow{ConservativeDepth::Unchanged}, "DepthUnchanged"}}) {
    // Parsed again for each case, so a setting never carries over to the next one.
    Module m = parsed(source);
    ASSERT_FALSE(m.entry_points.empty());
    // Set directly on the module, after parsing, so the test exercises the writer and does not
    // depend on how the setting is spelled in WGSL.
    m.entry_points[0].early_depth_test = c.test;
    const std::string text = valid(m);
    EXPECT_NE(text.find(c.mode), std::string::npos) << c.mode;
    // Expected in all four cases, because the shader writes frag_depth whichever mode is chosen.
    EXPECT_NE(text.find("DepthReplacing"), std::string::npos);
  }
}

// A fragment depth is clamped to [0, 1] on its way out, whether it is the whole result or a member
// of it: a depth the shader computed beyond the near plane ends up on it.
TEST(SpirvWriter, FragmentDepthIsClampedToTheDepthRange) {
  REQUIRE_VALIDATOR();
  // The first shader returns the depth itself: an input of 0.75 gives 1.5, which has to arrive as
  // 1. The second returns a structure on two paths, so a clamp is needed wherever the depth member
  // is stored.
  const char* sources[] = {R"(
@fragment
fn main(@location(0) depth: f32) -> @builtin(frag_depth) f32 { return depth * 2.0; }
)",
                           R"(
struct Out {
  @location(0) colour: vec4<f32>,
  @builtin(frag_depth) depth: f32,
}
@fragment
fn main(@location(0) depth: f32) -> Out {
  var out: Out;
  out.colour = vec4<f32>(depth);
  out.depth = depth;
  if depth > 4.0 {
    out.depth = 0.5;
    return out;
  }
  return out;
}
)"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string text = valid(parsed(source));
    EXPECT_NE(text.find("DepthReplacing"), std::string::npos);
    // Every store into the built-in stores a clamp of the value between the constants 0 and 1; the
    // colour is stored as it is.
    const auto id_of = [&](const std::string& pattern) {
      // Returns the first captured group, or an empty string when nothing matches. The match
      // refers into text, which outlives it, and str() makes a copy to hand out.
      std::smatch found;
      return std::regex_search(text, found, std::regex(pattern)) ? found[1].str() : std::string();
    };
    // The variable decorated as FragDepth. Its id, the float type and the two constants are looked
    // up first, because the patterns that follow are put together from them.
    const std::string depth = id_of(R"(OpDecorate (%\d+) BuiltIn FragDepth)");
    const std::string f32 = id_of(R"((%\d+) = OpTypeFloat 32\n)");
    ASSERT_FALSE(depth.empty() || f32.empty()) << text;
    // The pattern ends in a line break, so the search for the constant 1 cannot settle on 10 or
    // 1.5.
    const std::string zero = id_of("(%\\d+) = OpConstant " + f32 + " 0\n");
    const std::string one = id_of("(%\\d+) = OpConstant " + f32 + " 1\n");
    ASSERT_FALSE(zero.empty() || one.empty()) << text;
    // Captures the id of the stored value. The space after the variable's id keeps %4 from
    // matching %42.
    const std::regex store("OpStore " + depth + " (%\\d+)\n");
    std::size_t stores = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), store); it != std::sregex_iterator(); ++it) {
      ++stores;
      // The stored id must be defined by an FClamp whose limits are exactly these constants in
      // this order, for example %40 = OpExtInst %6 %1 FClamp %39 %8 %9, with %8 being 0 and %9
      // being 1.
      const std::string clamp = (*it)[1].str() + " = OpExtInst %\\d+ %\\d+ FClamp %\\d+ " + zero + " " + one + "\n";
      EXPECT_TRUE(std::regex_search(text, std::regex(clamp))) << (*it)[1].str() << " is not clamped:\n" << text;
    }
    // Without this the loop could run zero times and the test would pass without having looked at
    // a store.
    EXPECT_GE(stores, 1U);
    // Equal counts show that nothing else is clamped, the colour output in particular.
    std::size_t clamps = 0;
    for (std::size_t at = text.find("FClamp"); at != std::string::npos; at = text.find("FClamp", at + 1)) ++clamps;
    EXPECT_EQ(clamps, stores) << text;
  }
}

// 64-bit scalars bring their capabilities, and their literals take two words.
TEST(SpirvWriter, SixtyFourBitScalars) {
  REQUIRE_VALIDATOR();
  Module m;
  // Widths are in bytes, so 8 stands for 64 bits. These types alone call for the Float64 and Int64
  // capabilities.
  const auto f64 = add_type(m, type::Scalar{{ScalarKind::Float, 8}});
  const auto i64 = add_type(m, type::Scalar{{ScalarKind::Sint, 8}});
  const auto g_f = m.global_variables.append(
      GlobalVariable{"wide", {AddressSpaceKind::Private, {}}, std::nullopt, f64, std::nullopt}, Span{});
  const auto g_i = m.global_variables.append(
      GlobalVariable{"count", {AddressSpaceKind::Private, {}}, std::nullopt, i64, std::nullopt}, Span{});
  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  cs.workgroup_size = {1, 1, 1};
  Function& f = cs.function;
  const auto pf = add(f, expr::GlobalVariable{g_f});
  const auto pi = add(f, expr::GlobalVariable{g_i});
  // Lies outside the 32-bit range, which ends at -2147483648, so the value is wrong if either word
  // is lost. The double 0.1 has bits set in both words as well.
  const auto big = add(f, expr::Literal{{Literal::I64{-5000000000LL}}});
  const auto x = add(f, expr::Literal{{Literal::F64{0.1}}});
  // Traced through: -5000000000 becomes a double, adding 0.1 gives -4999999999.9, converting back
  // drops the fraction to -4999999999, and the division by -5000000000 gives 0. Conversions both
  // ways and a signed division are thus covered in 64 bits.
  const auto as_float = add(f, expr::As{big, ScalarKind::Float, 8});
  const auto sum = add(f, expr::Binary{BinaryOperator::Add, as_float, x});
  const auto back = add(f, expr::As{sum, ScalarKind::Sint, 8});
  const auto quotient = add(f, expr::Binary{BinaryOperator::Divide, back, big});
  // The literals come before as_float and stay outside the range; sum, back and quotient are
  // inside it.
  emit(f.body, as_float, quotient);
  f.body.push(stmt::Store{pf, sum}, Span{});
  f.body.push(stmt::Store{pi, quotient}, Span{});
  m.entry_points.push_back(std::move(cs));
  const std::string text = valid(m);
  EXPECT_NE(text.find("OpCapability Float64"), std::string::npos);
  EXPECT_NE(text.find("OpCapability Int64"), std::string::npos);
}

// Atomic operations on a storage image go through a texel pointer.
TEST(SpirvWriter, ImageAtomics) {
  REQUIRE_VALIDATOR();
  Module m;
  const auto uvec3 = add_type(m, type::Vector{VectorSize::Tri, U32});
  // An arrayed 2D image in a single-channel 32-bit format, with both access flags, since an atomic
  // reads and writes the texel.
  const auto counters = add_type(
      m,
      type::Image{ImageDimension::D2, true,
                  ImageClassStorage{StorageFormat::R32Uint, {StorageAccess::LOAD | StorageAccess::STORE}}});
  const auto g = resource(m, "counters", counters, 0);
  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  cs.workgroup_size = {8, 8, 1};
  Function& f = cs.function;
  f.arguments.push_back(FunctionArgument{"id", uvec3, BuiltIn{BuiltInKind::GlobalInvocationId, false}});
  const auto id = add(f, expr::FunctionArgument{0});
  const auto image = add(f, expr::GlobalVariable{g});
  // The first two components of the invocation id pick the texel and the third one the layer, so
  // an arrayed image needs both operands in each atomic below.
  const auto xy = add(f, expr::Swizzle{VectorSize::Bi, id, {SwizzleComponent::X, SwizzleComponent::Y}});
  const auto layer = add(f, expr::AccessIndex{id, 2});
  const auto one = lit(f, 1U);
  emit(f.body, xy, layer);
  // Unlike the buffer atomic above, these statements name no result expression, so the old value
  // is not used.
  for (const AtomicOperation operation :
       {AtomicOperation::Add, AtomicOperation::Max, AtomicOperation::Exchange}) {
    f.body.push(stmt::ImageAtomic{image, xy, layer, AtomicFunction{operation, std::nullopt}, one}, Span{});
  }
  // An exchange with a comparison value is the compare-and-exchange form, which the last search
  // looks for. The expected and the new value are both 1, as just the written form matters.
  f.body.push(stmt::ImageAtomic{image, xy, layer, AtomicFunction{AtomicOperation::Exchange, one}, one},
              Span{});
  m.entry_points.push_back(std::move(cs));
  const std::string text = valid(m);
  EXPECT_NE(text.find("OpImageTexelPointer"), std::string::npos);
  EXPECT_NE(text.find("OpAtomicCompareExchange"), std::string::npos);
}

// A ray query traced through an acceleration structure, reading the committed and candidate hits.
TEST(SpirvWriter, RayQueries) {
  REQUIRE_VALIDATOR();
  Module m;
  const auto f32 = add_type(m, type::Scalar{F32});
  const auto u32 = add_type(m, type::Scalar{U32});
  const auto boolean = add_type(m, type::Scalar{{ScalarKind::Bool, 1}});
  const auto vec2 = add_type(m, type::Vector{VectorSize::Bi, F32});
  const auto vec3 = add_type(m, type::Vector{VectorSize::Tri, F32});
  // Four columns of three rows. Columns of three floats are spaced 16 bytes apart, so the matrix
  // takes 64 bytes in the structure below.
  const auto mat4x3 = add_type(m, type::Matrix{VectorSize::Quad, VectorSize::Tri, F32});
  const auto acceleration = add_type(m, type::AccelerationStructure{false});
  const auto query_ty = add_type(m, type::RayQuery{false});
  // The three-component vectors are aligned to 16 bytes, so they sit at 16 and 32. The last one
  // ends at 44, and the size is rounded up to 48. The values composed into this type later follow
  // the same member order.
  const auto desc_ty = add_type(
      m,
      type::Struct{
          {StructMember{"flags", u32, std::nullopt, 0}, StructMember{"cull_mask", u32, std::nullopt, 4},
           StructMember{"t_min", f32, std::nullopt, 8}, StructMember{"t_max", f32, std::nullopt, 12},
           StructMember{"origin", vec3, std::nullopt, 16}, StructMember{"dir", vec3, std::nullopt, 32}},
          48},
      "RayDesc");
  // Members are addressed by index later, kind as 0 and t as 1, so their order counts.
  // barycentrics starts at 32 because 28 is not a multiple of 8, and each matrix takes 64 bytes:
  // 48 + 64 = 112 and 112 + 64 = 176.
  const auto hit_ty = add_type(
      m,
      type::Struct{{StructMember{"kind", u32, std::nullopt, 0}, StructMember{"t", f32, std::nullopt, 4},
                    StructMember{"instance_custom_data", u32, std::nullopt, 8},
                    StructMember{"instance_index", u32, std::nullopt, 12},
                    StructMember{"sbt_record_offset", u32, std::nullopt, 16},
                    StructMember{"geometry_index", u32, std::nullopt, 20},
                    StructMember{"primitive_index", u32, std::nullopt, 24},
                    StructMember{"barycentrics", vec2, std::nullopt, 32},
                    StructMember{"front_face", boolean, std::nullopt, 40},
                    StructMember{"object_to_world", mat4x3, std::nullopt, 48},
                    StructMember{"world_to_object", mat4x3, std::nullopt, 112}},
                   176},
      "RayIntersection");
  // The expression that reads an intersection is built without a type of its own, so the module
  // records which structures play these two parts.
  m.special_types.ray_desc = desc_ty;
  m.special_types.ray_intersection = hit_ty;
  const auto out_ty = add_type(m, type::Array{u32, ArraySizeDynamic{}, 4});
  const auto g_scene = resource(m, "scene", acceleration, 0);
  const auto g_out = m.global_variables.append(
      GlobalVariable{"out",
                     {AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}},
                     ResourceBinding{0, 1},
                     out_ty,
                     std::nullopt},
      Span{});
  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  cs.workgroup_size = {1, 1, 1};
  Function& f = cs.function;
  // The query is an object with state, kept in a function-local variable; the statements below all
  // work on it through the pointer q.
  const auto local = f.local_variables.append(LocalVariable{"rq", query_ty, std::nullopt}, Span{});
  const auto scene = add(f, expr::GlobalVariable{g_scene});
  const auto out = add(f, expr::GlobalVariable{g_out});
  const auto q = add(f, expr::LocalVariable{local});
  const auto zero = lit(f, 0.0F);
  const auto origin = add(f, expr::Splat{VectorSize::Tri, zero});
  const auto dir = add(f, expr::Compose{vec3, {zero, zero, lit(f, 1.0F)}});
  // Member by member: no flags, a mask of 255, a ray from 0.1 to 100 units, starting at the origin
  // and pointing along z. It is made of literals throughout and is used without an Emit.
  const auto desc =
      add(f, expr::Compose{desc_ty, {lit(f, 0U), lit(f, 255U), lit(f, 0.1F), lit(f, 100.0F), origin, dir}});
  // The order of the statements is the life of a query: initialise, proceed, look at the
  // candidate, generate and confirm a hit, read the committed hit, terminate.
  f.body.push(stmt::RayQuery{q, RayQueryInitialize{scene, desc}}, Span{});
  // Filled in by the Proceed statement, like the atomic result in compute_module(), so it is
  // appended first and left out of the emitted ranges.
  const auto proceed = add(f, expr::RayQueryProceedResult{});
  f.body.push(stmt::RayQuery{q, RayQueryProceed{proceed}}, Span{});
  // The flag chooses the hit: false reads the candidate still under consideration, true, further
  // down, the committed one. Both yield the structure registered above.
  const auto candidate = add(f, expr::RayQueryGetIntersection{q, false});
  const auto candidate_t = add(f, expr::AccessIndex{candidate, 1});
  emit(f.body, candidate, candidate_t);
  // Reports a hit at the distance just read from the candidate, so the Emit covering candidate_t
  // has to come first.
  f.body.push(stmt::RayQuery{q, RayQueryGenerateIntersection{candidate_t}}, Span{});
  f.body.push(stmt::RayQuery{q, RayQueryConfirmIntersection{}}, Span{});
  const auto committed = add(f, expr::RayQueryGetIntersection{q, true});
  const auto kind = add(f, expr::AccessIndex{committed, 0});
  const auto slot = add(f, expr::AccessIndex{out, 0});
  // Covers committed, kind and slot. It stands after the statements that change the query, so the
  // values read are those after the hit was confirmed.
  emit(f.body, committed, slot);
  f.body.push(stmt::Store{slot, kind}, Span{});
  f.body.push(stmt::RayQuery{q, RayQueryTerminate{}}, Span{});
  m.entry_points.push_back(std::move(cs));
  EXPECT_FALSE(write_module(m, {}).has_value());  // needs 1.4
  // At 1.4 the same module is written, which shows that the refusal above was due to the version
  // and not to the query itself.
  WriterOptions v14;
  v14.version = 0x10400;
  const std::string text = valid(m, v14);
  EXPECT_NE(text.find("OpRayQueryInitializeKHR"), std::string::npos);
  EXPECT_NE(text.find("OpCapability RayQueryKHR"), std::string::npos);
}

}  // namespace spirv_writer_test
