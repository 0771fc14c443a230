// The module's layout: global variables, then the sections of the binary in their order.
#include "platform/shader/spirv/writer.hpp"

#include "internal.hpp"

#include <algorithm>

namespace platform::shader::spirv {

namespace detail {

namespace {

// The spaces whose variables SPIR-V requires to be structures decorated as Block. Handles, private
// and workgroup variables are declared with their own type.
bool is_block_space(AddressSpaceKind space) {
  return space == AddressSpaceKind::Uniform || space == AddressSpaceKind::Storage ||
         space == AddressSpaceKind::PushConstant;
}

}  // namespace

// Declares each module variable with its type, layout and binding, and records in globals_info_
// what is needed to address it. Overrides and constants come before it in run, as array lengths
// and initialisers can refer to them.
void Writer::write_global_variables() {
  globals_info_.assign(module_.global_variables.size(), GlobalInfo{});
  for (const auto& entry : module_.global_variables) {
    const ir::GlobalVariable& var = entry.value;
    GlobalInfo info;
    info.sc = storage_class(var.space.kind);
    info.pointee = type_id(var.ty);
    std::uint32_t variable_type = info.pointee;
    if (is_block_space(var.space.kind) && holds_runtime_array(var.ty)) {
      // A runtime-sized array has to be the last member of the block structure itself, not of a
      // structure inside it: the variable's own structure is the block. Such a structure appears in
      // no other type (type_id refuses that), so the decoration cannot reach a nested structure; it is
      // put once however many buffers share the structure.
      if (var.space.kind != AddressSpaceKind::Storage)
        fail(fmt::format("the buffer {} holds a runtime-sized array, which only storage buffers can",
                         var.name.value_or("")));
      note_storage_needs(var.ty, var.space.kind, 0);
      if (blocks_.insert(info.pointee).second) decorate(info.pointee, Dec::Block);
    } else if (is_block_space(var.space.kind)) {
      // Done per variable rather than in type_id, because the capability depends on the address
      // space and the type alone does not tell it.
      note_storage_needs(var.ty, var.space.kind, 0);
      // Every other buffer is a block structure whose only member holds the variable's type, so that
      // any type can be bound and the type itself can still appear inside other types.
      const std::uint32_t wrapper = fresh();
      // The wrapper is new for each variable, so its decorations need no check for duplicates. A
      // variable of type vec4 becomes a structure with that vector as member 0 at offset 0.
      put(globals_, Op::TypeStruct, {wrapper, info.pointee});
      decorate(wrapper, Dec::Block);
      member_decorate(wrapper, 0, Dec::Offset, {0});
      // The wrapper's member may itself be a matrix or an array of them, and then the layout has
      // to be stated here, since no other structure holds it.
      decorate_matrix_layout(wrapper, 0, var.ty);
      if (var.name) name(wrapper, *var.name + "_block");
      variable_type = wrapper;
      // Tells later code that the pointer leads to the wrapper, so reaching the pointee takes one
      // more step through member 0.
      info.wrapped = true;
    }
    const std::uint32_t pointer = pointer_type(info.sc, variable_type);
    const std::uint32_t id = fresh();
    if (var.space.kind == AddressSpaceKind::Private || var.space.kind == AddressSpaceKind::Function) {
      // Without an initialiser the variable gets a null constant, so it starts as zero rather than
      // undefined.
      const std::uint32_t init = var.init ? global_expression(*var.init) : const_null(variable_type);
      put(globals_, Op::Variable, {pointer, id, static_cast<std::uint32_t>(info.sc), init});
    } else {
      if (var.init && var.space.kind != AddressSpaceKind::WorkGroup)
        fail("only private and workgroup variables may have initialisers");
      put(globals_, Op::Variable, {pointer, id, static_cast<std::uint32_t>(info.sc)});
    }
    name(id, var.name);
    // Uniform, storage and handle variables are bound through a descriptor set and fail without a
    // binding. Push constants and private or workgroup variables have none, and a binding given on
    // them is not written.
    if (var.binding &&
        (info.sc == Sc::Uniform || info.sc == Sc::StorageBuffer || info.sc == Sc::UniformConstant)) {
      decorate(id, Dec::DescriptorSet, {var.binding->group});
      decorate(id, Dec::Binding, {var.binding->binding});
    } else if (!var.binding &&
               (info.sc == Sc::Uniform || info.sc == Sc::StorageBuffer || info.sc == Sc::UniformConstant)) {
      fail(fmt::format("the resource {} has no binding", var.name.value_or("")));
    }
    if (var.space.kind == AddressSpaceKind::Storage && (var.space.access.bits & StorageAccess::STORE) == 0)
      decorate(id, Dec::NonWritable);
    if (var.space.kind == AddressSpaceKind::Handle) {
      Handle<Type> at = var.ty;
      // Steps through a binding array to the image in it; the decorations still go on the
      // variable, which stands for all its elements.
      if (const auto* ba = std::get_if<type::BindingArray>(&type_at(at).inner)) at = ba->base;
      if (const auto* image = std::get_if<type::Image>(&type_at(at).inner)) {
        if (const auto* storage = std::get_if<ImageClassStorage>(&image->image_class)) {
          // The two tests are independent: read-only access gives NonWritable, write-only gives
          // NonReadable, and read-write gives neither.
          if ((storage->access.bits & StorageAccess::STORE) == 0) decorate(id, Dec::NonWritable);
          if ((storage->access.bits & StorageAccess::LOAD) == 0) decorate(id, Dec::NonReadable);
        }
      }
    }
    info.variable = id;
    globals_info_[entry.handle.index()] = info;
  }
}

// Fills the section buffers first and joins them at the end, because writing a type or function
// body can still add capabilities, decorations and names that belong earlier in the binary.
Words Writer::run() {
  // The version word holds the major number in bits 16 to 23 and the minor in bits 8 to 15, with
  // the other bytes zero: 0x10500 is 1.5. The mask rejects values in range with a stray low byte,
  // such as 0x10301.
  if (options_.version < 0x10300 || options_.version > 0x10600 || (options_.version & 0xFF0000FFU) != 0)
    fail(fmt::format("SPIR-V version {}.{} cannot be written: 1.3 to 1.6 can", options_.version >> 16,
                     (options_.version >> 8) & 0xFF));
  capability(Cap::Shader);
  std450_set_ = fresh();
  // An empty arena has to be skipped, as size minus one would wrap round to a huge index.
  if (!module_.global_expressions.empty()) {
    const auto last =
        Handle<Expression>::from_index(static_cast<std::uint32_t>(module_.global_expressions.size() - 1));
    auto grown = global_typifier_.grow(last, module_.global_expressions, ResolveContext{module_, nullptr});
    if (!grown.has_value())
      fail(fmt::format("global expression {}: {}", grown.error().expression.index(), grown.error().message));
  }
  global_expressions_.assign(module_.global_expressions.size(), 0);
  write_overrides();
  write_constants();
  write_global_variables();
  function_ids_.assign(module_.functions.size(), 0);
  function_result_types_.assign(module_.functions.size(), 0);
  function_globals_.assign(module_.functions.size(), {});
  function_callees_.assign(module_.functions.size(), {});
  // Functions get their ids before the first body is written, so a call can name a function whose
  // body follows later.
  for (const auto& entry : module_.functions) {
    function_ids_[entry.handle.index()] = fresh();
    function_result_types_[entry.handle.index()] =
        entry.value.result ? type_id(entry.value.result->ty) : void_type();
  }
  std::vector<std::size_t> written;
  for (std::size_t i = 0; i < module_.entry_points.size(); ++i) {
    // Without a requested name each entry point is kept; otherwise only those with that name.
    if (!options_.entry_point || module_.entry_points[i].name == *options_.entry_point) written.push_back(i);
  }
  if (options_.entry_point && written.empty())
    fail(fmt::format("the module has no entry point {}", *options_.entry_point));
  // A Vulkan shader module needs an entry point to be loaded at all.
  if (written.empty()) fail("the module has no entry point: SPIR-V for Vulkan needs at least one");
  // Set before the bodies are written, and from the selected entry points only: one compute stage
  // among them makes it false, while an unselected one has no influence.
  guard_branches_ = std::all_of(written.begin(), written.end(), [&](std::size_t i) {
    return module_.entry_points[i].stage == ShaderStage::Fragment;
  });
  for (const auto& entry : module_.functions) write_function(entry.handle);
  check_workgroup_sizes(written);
  for (const std::size_t i : written) write_entry_point(module_.entry_points[i]);
  for (std::size_t i = 0; i < spec_numbers_.size(); ++i) {
    // The two tables share their index. Overrides without a number carry NO_SPEC_ID and stay
    // undecorated.
    if (spec_numbers_[i] != NO_SPEC_ID) decorate(override_ids_[i], Dec::SpecId, {spec_numbers_[i]});
  }

  // The five header words: magic number, version, generator, id bound and a reserved zero.
  Words out{MAGIC, options_.version, 0, next_id_, 0};
  // From here on the order is fixed by SPIR-V: capabilities, extensions, imports, memory model,
  // entry points, execution modes, names, decorations, then types with constants and variables,
  // and functions last.
  for (const std::uint32_t cap : capabilities_) put(out, Op::Capability, {cap});
  for (const std::string& extension : extensions_) {
    Words words;
    put_string(words, extension);
    put(out, Op::Extension, words);
  }
  Words import{std450_set_};
  put_string(import, "GLSL.std.450");
  put(out, Op::ExtInstImport, import);
  put(out, Op::MemoryModel, {0, 1});  // logical addressing, GLSL450 memory
  out.insert(out.end(), entry_points_.begin(), entry_points_.end());
  out.insert(out.end(), execution_modes_.begin(), execution_modes_.end());
  out.insert(out.end(), debug_.begin(), debug_.end());
  out.insert(out.end(), annotations_.begin(), annotations_.end());
  out.insert(out.end(), globals_.begin(), globals_.end());
  out.insert(out.end(), functions_.begin(), functions_.end());
  // The bound has to be greater than each id in use, so it is taken from the counter once all
  // sections are joined.
  out[3] = next_id_;
  return out;
}

}  // namespace detail

// Each call builds its own Writer, whose buffers and caches serve a single run. A Failure raised
// at any depth ends here as a WriteError, so the caller gets a complete module or a message and no
// partial words; other exceptions pass through.
base::Expected<std::vector<std::uint32_t>, WriteError> write_module(const ir::Module& module,
                                                                    const WriterOptions& options) {
  try {
    detail::Writer writer(module, options);
    return writer.run();
  } catch (const detail::Failure& failure) {
    return base::Unexpected(WriteError{failure.message});
  }
}

}  // namespace platform::shader::spirv
