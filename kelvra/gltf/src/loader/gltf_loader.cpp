/*
 * Imports a glTF file into an assets::Gltf, with the memory it takes charged to one byte budget.
 * GltfLoader::load passes through load_gltf_file, which reads the bytes, to the load_gltf that
 * borrows a budget and does the import. That function runs its steps in a fixed order, as later
 * ones use what earlier ones made: buffers feed animations, textures, meshes and skins, and these
 * feed nodes and scenes. A step that fails ends the import at once, and the partly filled result
 * goes with it.
 */
#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/animation.hpp"
#include "kelvra_gltf/loader/buffers.hpp"
#include "kelvra_gltf/loader/extension_support.hpp"
#include "kelvra_gltf/loader/gltf_ext.hpp"
#include "kelvra_gltf/loader/import_cost.hpp"
#include "kelvra_gltf/loader/material.hpp"
#include "kelvra_gltf/loader/mesh_data.hpp"
#include "kelvra_gltf/loader/node_records.hpp"
#include "kelvra_gltf/loader/primitives.hpp"
#include "kelvra_gltf/loader/scenes.hpp"
#include "kelvra_gltf/loader/textures.hpp"

#include <kelvra_asset/io_errors.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/utf8.hpp>
#include <platform/gltf/parser.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace kelvra_gltf::loader {

namespace {

using GltfResult = platform::base::Expected<assets::Gltf, GltfError>;
using platform::base::Unexpected;

// Wraps the error explicitly, so that a failing co_return can hand over a plain GltfError.
GltfResult import_failed(GltfError error) { return GltfResult(Unexpected(std::move(error))); }

// The invalid-input error of a file path that is not UTF-8 text, as the parser's errors are held.
GltfError file_name_invalid() {
  // The IoError is built only for its two texts, which the ComponentError then holds.
  const kelvra_asset::IoError io(kelvra_asset::IoErrorKind::InvalidInput, "Gltf file name invalid");
  return GltfError(GltfError::Gltf{ComponentError(io.to_string(), io.debug_string())});
}

}  // namespace

// Runs with the default budget. The coroutine keeps references to the reader, the settings and the
// context, so the caller must keep all three alive until the task has finished.
kelvra_tasks::Async<GltfResult> GltfLoader::load(kelvra_asset::io::Reader& reader,
                                                 const GltfLoaderSettings& settings,
                                                 kelvra_asset::LoadContext& context) const {
  auto loading = load_gltf_file(*this, reader, context, settings, platform::gltf::ByteBudget::DEFAULT_BYTES);
  co_return co_await std::move(loading);
}

// Reads the file and imports it under a budget of the caller's size. The bytes, the budget and the
// charge for the bytes live in this coroutine's frame while load_gltf only borrows from it, so the
// import has to be awaited here and cannot be returned as a task.
kelvra_tasks::Async<GltfResult> load_gltf_file(const GltfLoader& loader, kelvra_asset::io::Reader& reader,
                                               kelvra_asset::LoadContext& context,
                                               const GltfLoaderSettings& settings,
                                               std::uint64_t budget_bytes) {
  platform::gltf::ByteBudget budget(budget_bytes);
  // The file's own bytes (a binary container's data chunk among them) are held for the whole
  // import: they are charged like any buffer, and a file longer than the budget is refused by its
  // length before it is read.
  std::vector<std::uint8_t> bytes;
  // Taken once, before any charge, because it is both the limit of the read and the figure in the
  // error: with 200 left and a file of 300 bytes, the error says 300 bytes and 200 remaining.
  const std::uint64_t remaining = budget.remaining();
  auto reading = kelvra_asset::io::read_within(reader, bytes, remaining);
  auto read = co_await std::move(reading);
  if (!read) co_return import_failed(GltfError(GltfError::Io{std::move(read).error()}));
  if (!read->whole) {
    static_cast<void>(budget.charge(read->length, 1));  // refused: the budget keeps it
    co_return import_failed(GltfError(GltfError::OverBudget{"the file's own bytes", read->length, remaining}));
  }
  // Charges the size that was really read. The charge has to live as long as the bytes, that is
  // until load_gltf is done.
  std::optional<platform::gltf::ByteBudget::Charge> held = budget.hold(bytes.size(), 1);
  if (!held) co_return import_failed(refusal_error(budget, "the file's own bytes"));
  auto importing = load_gltf(loader, bytes, context, settings, budget);
  co_return co_await std::move(importing);
}

// For bytes already in memory: it makes a fresh budget and does not charge the bytes themselves to
// it. The caller must keep them in place until the task ends.
kelvra_tasks::Async<GltfResult> load_gltf(const GltfLoader& loader, std::span<const std::uint8_t> bytes,
                                          kelvra_asset::LoadContext& context, const GltfLoaderSettings& settings,
                                          std::uint64_t budget_bytes) {
  platform::gltf::ByteBudget budget(budget_bytes);
  auto importing = load_gltf(loader, bytes, context, settings, budget);
  co_return co_await std::move(importing);
}

// The import itself, shared by both entry points. The budget may already carry charges, such as
// the file's own bytes, and every step draws on what is left.
kelvra_tasks::Async<GltfResult> load_gltf(const GltfLoader& loader, std::span<const std::uint8_t> bytes,
                                          kelvra_asset::LoadContext& context, const GltfLoaderSettings& settings,
                                          platform::gltf::ByteBudget& budget) {

  // The binary chunk is viewed where it lies in `bytes`, which the caller holds for the import.
  // The document's records are held until the import ends (or kept with the source).
  platform::gltf::ByteBudget::Scope parsing(budget);
  auto parsed = platform::gltf::parse_view(bytes, budget);
  if (!parsed) co_return import_failed(GltfError(GltfError::Gltf{ComponentError::from(parsed.error())}));
  platform::gltf::FileView file = std::move(*parsed);
  platform::gltf::ByteBudget::Charge document_charge = parsing.take();
  budget.step_ended("parse");
  // Refers into file, so file must stay where it is, and nothing may read document once
  // file.document is moved into the kept source near the end.
  const platform::gltf::Document& document = file.document;
  // Before any buffer or picture is read.
  if (auto required = check_required_extensions(document); !required)
    co_return import_failed(std::move(required).error());
  // Comes after the required check, so a file refused there gives no warnings about its used
  // extensions.
  warn_unsupported_extensions(document);
  // Everything made per node, material, mesh ... is charged before the first of it is made, and
  // kept with the loaded assets (given back if the import fails, as they go with it).
  platform::gltf::ByteBudget::Scope recording(budget);
  if (auto charged = charge_import_records(document, settings, budget); !charged)
    co_return import_failed(std::move(charged).error());
  platform::gltf::ByteBudget::Charge records_charge = recording.take();

  const std::string_view file_name = context.path().path();
  // Tested before the buffers, so a bad name fails without reading any of them.
  if (!platform::base::is_utf8(file_name)) co_return import_failed(file_name_invalid());

  auto buffering = load_buffers(document, file.bin, context, budget);
  auto buffers = co_await std::move(buffering);
  if (!buffers) co_return import_failed(std::move(buffers).error());
  // Only a view: buffers owns the blocks and must outlive the animation, texture, mesh and skin
  // steps, which read through it.
  const platform::gltf::BufferBlocks blocks = buffers->view();
  budget.step_ended("buffers");

  const LinearTextures linear = get_linear_textures(document);
  // Decided once and given alike to animations, meshes, skins, nodes and scenes. If one of them
  // used another value, its data would no longer agree with the rest.
  const bool convert = loader.use_model_forward_direction(settings);

  assets::Gltf gltf;
  // Stays all clear when animations are not loaded; nodes and scenes read it in either case.
  platform::base::FixedBitSet animation_roots(document.nodes.size());
  if (settings.load_animations) {
    // This walks the nodes before check_for_cycles has run. It still ends on a cyclic file,
    // because collect_paths enters each node at most once.
    const gltf_ext::NodePaths paths = gltf_ext::collect_paths(document);
    auto animations = import_animations(document, blocks, paths, convert, context, budget);
    if (!animations) co_return import_failed(std::move(animations).error());
    // The budget remembers a charge it refused, and this turns such a refusal during the step into
    // the import's error.
    if (auto charged = check_budget(budget, "the animations' key frames"); !charged)
      co_return import_failed(std::move(charged).error());
    gltf.animations = std::move(animations->animations);
    gltf.animations_by_name = std::move(animations->animations_by_name);
    animation_roots = std::move(animations->animation_roots);
    // Makes sure of one bit for each node, whatever size the animation step returned, since the
    // set is used by node index.
    animation_roots.grow(document.nodes.size());
    budget.step_ended("animations");
  }

  const ImageSamplerDescriptor default_sampler = import_default_sampler(settings, loader);
  // The pictures inside the file, held until the import ends, and the files the materials load.
  auto textures = load_textures({.document = document,
                                 .buffers = blocks,
                                 .linear = linear,
                                 .gltf_path = context.path(),
                                 .supported_compressed_formats = loader.supported_compressed_formats(),
                                 .default_sampler = default_sampler,
                                 .settings = settings,
                                 .budget = budget},
                                context);
  if (!textures) co_return import_failed(std::move(textures).error());
  budget.step_ended("textures");

  // With material loading off, gltf.materials stays empty and the mesh step is given that empty
  // list.
  if (!settings.load_materials.is_empty()) {
    gltf.materials.reserve(document.materials.size());
    for (std::size_t m = 0; m < document.materials.size(); ++m) {
      // One entry for each material of the document, in the same order, so index m means the same
      // material in both lists.
      gltf.materials.push_back(load_material(document, m, false, context, &textures->files));
      if (const auto& name = document.materials[m].name)
        assets::insert_by_name(gltf.materials_by_name, *name, gltf.materials.back());
    }
  }

  // A mesh can be in both sets: if node 0 has mesh 2 with a skin and node 1 has mesh 2 without
  // one, bit 2 is set in each. A mesh that no node uses is in neither.
  platform::base::FixedBitSet meshes_on_skinned_nodes(document.meshes.size());
  platform::base::FixedBitSet meshes_on_unskinned_nodes(document.meshes.size());
  for (const platform::gltf::Node& node : document.nodes) {
    if (!node.mesh) continue;
    (node.skin ? meshes_on_skinned_nodes : meshes_on_unskinned_nodes).insert(*node.mesh);
  }
  auto meshes = add_meshes({.document = document,
                            .buffers = blocks,
                            .asset_usage = settings.load_meshes,
                            .convert_coordinates = convert,
                            .custom_attributes = loader.custom_vertex_attributes(),
                            .file_name = file_name,
                            .materials = gltf.materials,
                            .meshes_on_skinned_nodes = meshes_on_skinned_nodes,
                            .meshes_on_unskinned_nodes = meshes_on_unskinned_nodes},
                           context, budget);
  if (!meshes) co_return import_failed(std::move(meshes).error());
  gltf.meshes = std::move(meshes->meshes);
  gltf.meshes_by_name = std::move(meshes->meshes_by_name);
  // Kept in a local until the scenes are built, as build_scenes takes it by address.
  const std::vector<std::pair<std::size_t, std::size_t>> left_out_primitives =
      std::move(meshes->left_out_primitives);
  budget.step_ended("meshes");

  const auto inverse_bindposes = add_inverse_bindposes(document, blocks, convert, context, budget);
  // The result of add_inverse_bindposes is not tested for an error, so a refused charge shows only
  // here.
  if (auto charged = check_budget(budget, "the skins' inverse bind matrices"); !charged)
    co_return import_failed(std::move(charged).error());
  budget.step_ended("skins");

  NodeHandles node_handles = node_handles_by_label(document, context);
  // Must stay ahead of the node records and the scenes, so that both work on a graph without
  // cycles. Nodes that no scene reaches are checked too.
  if (auto acyclic = gltf_ext::check_for_cycles(document); !acyclic)
    co_return import_failed(std::move(acyclic).error());
  NodeRecords records = add_node_records(document, std::move(node_handles),
                                         {.meshes = gltf.meshes,
                                          .inverse_bindposes = inverse_bindposes,
                                          .animated_roots = &animation_roots,
                                          .convert_coordinates = convert},
                                         context);
  gltf.nodes = std::move(records.nodes);
  gltf.nodes_by_name = std::move(records.nodes_by_name);

  auto scenes = build_scenes({.document = document,
                              .settings = settings,
                              .convert_coordinates = convert,
                              .animation_roots = animation_roots,
                              .inverse_bindposes = inverse_bindposes,
                              .texture_files = &textures->files,
                              .left_out_primitives = &left_out_primitives},
                             context, budget);
  if (!scenes) co_return import_failed(std::move(scenes).error());
  // Every step checks its own reads; this holds for whatever a step left unchecked.
  if (auto charged = check_budget(budget, "the file's data"); !charged)
    co_return import_failed(std::move(charged).error());
  budget.step_ended("scenes");
  gltf.scenes = std::move(scenes->scenes);
  gltf.scenes_by_name = std::move(scenes->scenes_by_name);
  // An index past the scenes that were built does not fail the import: scene 3 in a file with two
  // scenes just leaves default_scene unset.
  if (document.scene && *document.scene < gltf.scenes.size()) gltf.default_scene = gltf.scenes[*document.scene];

  gltf.skins = std::move(records.skins);
  gltf.skins_by_name = std::move(records.skins_by_name);
  if (settings.include_source) {
    // The kept source owns a copy of the binary chunk, which outlives the file's bytes.
    const std::uint64_t chunk = file.bin ? file.bin->size() : 0;
    // Charged before the copy is made, so a refused chunk is never allocated. A file without a
    // binary chunk charges 0 bytes.
    if (!budget.charge(chunk, 1)) co_return import_failed(refusal_error(budget, "the kept source's binary chunk"));
    std::optional<std::vector<std::uint8_t>> bin;
    if (file.bin) bin.emplace(file.bin->begin(), file.bin->end());
    // The last use of file: the document is moved, not copied, and its charge is kept along with
    // it.
    gltf.source_document = platform::gltf::File{std::move(file.document), std::move(bin)};
    document_charge.keep();
  }
  // Placed after the last return that can fail, so that only a finished import keeps this charge.
  records_charge.keep();
  co_return GltfResult(std::move(gltf));
}

}  // namespace kelvra_gltf::loader
