/*
 * Builds the site's buildings as GLB files, out of nothing but axis-aligned boxes given in world
 * coordinates. Each public function fills a new document with materials, lists its boxes as named
 * parts that refer to those materials by index, and passes both to the common writer. The writer
 * moves each box into the scene's own frame, makes one mesh and node per part and returns the
 * file's bytes. The half turn chosen there has to agree with how the scene is placed in the world,
 * or the boxes land on the wrong side of the placement point.
 */
#include "world_gen/scenes.hpp"

#include "world_gen/mesh_builder.hpp"

#include <platform/gltf_writer/glb.hpp>
#include <platform/gltf_writer/png.hpp>

#include <algorithm>
#include <string>
#include <utility>

namespace world_gen {

namespace {

namespace gw = platform::gltf_writer;

// A box given in world coordinates, for a scene placed with or without the half turn.
struct WorldBox {
  // Only to_local's result is sorted again by axis, so low and high may be any two opposite
  // corners.
  Vec3 low;
  Vec3 high;
};

// World to scene-local coordinates: local = R⁻¹ (world - placement), R the half turn or none.
Vec3 to_local(const Vec3& world, bool half_turn) {
  // The placement is subtracted before turning, because the turn is about the scene's own origin
  // and not the world's.
  const float x = world[0] - SCENE_X;
  const float y = world[1] - SCENE_Y;
  const float z = world[2] - SCENE_Z;
  // A half turn about the vertical axis negates x and z and is its own inverse, so the same
  // formula serves in both directions. Negating both axes keeps the handedness; negating one would
  // mirror the scene.
  return half_turn ? Vec3{-x, y, -z} : Vec3{x, y, z};
}

// The half turn swaps which corner is lower: leaving the placement aside, x from 4 to 10 becomes
// -4 to -10. Taking the minimum and maximum per axis restores -10 to -4 before the box is added.
void add_world_box(MeshBuilder& mesh, const WorldBox& box, bool half_turn, float uv_scale) {
  const Vec3 a = to_local(box.low, half_turn);
  const Vec3 b = to_local(box.high, half_turn);
  mesh.add_box({std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2])},
               {std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2])}, uv_scale);
}

// The material is an index into the document the part is written to, so a part can't be reused
// with another document. A part listed without a uv_scale gets 0.
struct Part {
  std::string name;
  std::uint32_t material;
  std::vector<WorldBox> boxes;
  float uv_scale = 0;
};

// One node per part under a root node named `root`, the only node of scene 0.
std::vector<std::uint8_t> write_scene(gw::Document& doc, const std::string& root, const std::vector<Part>& parts,
                                      bool half_turn) {
  gw::Node root_node;
  root_node.name = root;
  for (const Part& part : parts) {
    MeshBuilder mesh;
    for (const WorldBox& box : part.boxes) add_world_box(mesh, box, half_turn, part.uv_scale);
    gw::Node node;
    node.name = part.name;
    // The builder writes its data into the document first and yields the mesh's single primitive,
    // so all boxes of a part share one material.
    node.mesh = doc.add_mesh(gw::Mesh{part.name, {mesh.write(doc, part.material)}});
    root_node.children.push_back(doc.add_node(std::move(node)));
  }
  // The root is added after its children, since its list needs the indices that add_node returned
  // for them.
  doc.add_scene(gw::Scene{root, {doc.add_node(std::move(root_node))}});
  return doc.write_glb();
}

// The floor's picture: a small two-tone plank pattern.
std::vector<std::uint8_t> floor_png() {
  // Planks are two rows high. Planks 0 and 2 are dark for x 0 to 3 and light for x 4 to 7; planks
  // 1 and 3 are light throughout, so the joints are staggered.
  constexpr std::uint32_t SIDE = 8;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(SIDE * SIDE * 3);
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      const bool dark = ((y / 2) + (x / 4) * ((y / 2) % 2 == 0 ? 1 : 0)) % 2 == 0;
      // The second row of each plank is darkened as a seam. The smallest channel value is 76 - 18
      // = 58, so the subtraction can't wrap below zero.
      const std::uint8_t seam = (y % 2 == 1) ? 18 : 0;
      pixels.push_back(static_cast<std::uint8_t>((dark ? 150 : 176) - seam));
      pixels.push_back(static_cast<std::uint8_t>((dark ? 112 : 134) - seam));
      pixels.push_back(static_cast<std::uint8_t>((dark ? 76 : 92) - seam));
    }
  }
  return gw::encode_png(SIDE, SIDE, gw::PngChannels::Rgb, pixels);
}

// The room: x from -12 to 12, z from -371 to the front wall's inner face at -328.9, floor top at
// LOBBY_FLOOR_Y, ceiling at 17.5. The front wall (z -328.9 to -327.42) is open where the door frame
// stands (x -3.25 to 3.25 up to 15.36); nothing stands above the floor in the doorway or where the
// leaves swing. The deck outside continues the floor over the water.
constexpr float FLOOR = LOBBY_FLOOR_Y;
constexpr float CEILING = 17.5F;
constexpr float WALL_IN = 12.0F;
// The side walls are 0.5 thick, and the floor, ceiling and end walls run out to this outer face so
// that the corners close.
constexpr float WALL_OUT = 12.5F;
constexpr float BACK_IN = -371.0F;
constexpr float BACK_OUT = -371.5F;
constexpr float FRONT_IN = -328.9F;
constexpr float FRONT_OUT = -327.42F;
constexpr float FRAME_HALF = 3.25F;
// The piece of wall over the door fills from here up to the ceiling, 17.5 - 15.36 = 2.14 high.
constexpr float FRAME_TOP = 15.36F;

}  // namespace

std::vector<std::uint8_t> lobby_glb() {
  gw::Document doc;
  gw::Material floor = plain_material("Lobby floor", 1, 1, 1, 0.8F);
  // The image is added first, then the texture that refers to it, and the material takes the
  // texture's index before it is added itself. The material's white base colour leaves the
  // picture's colours unchanged, as glTF multiplies the two.
  floor.base_color_texture = doc.add_texture(doc.add_png_image(floor_png(), "lobby_floor_planks"));
  const std::uint32_t floor_material = doc.add_material(floor);
  const std::uint32_t wall = doc.add_material(plain_material("Lobby wall", 0.82F, 0.78F, 0.7F, 0.9F));
  const std::uint32_t ceiling = doc.add_material(plain_material("Lobby ceiling", 0.9F, 0.88F, 0.84F, 0.95F));
  const std::uint32_t wood = doc.add_material(plain_material("Deck wood", 0.42F, 0.31F, 0.2F, 0.85F));
  const std::uint32_t counter = doc.add_material(plain_material("Counter", 0.3F, 0.22F, 0.16F, 0.5F));
  // The side walls stop at the inner faces of the back and front walls, so wall boxes meet without
  // overlapping. The front wall is three boxes, left, right and above the door, which leaves the
  // opening free. The deck starts at the wall's outer face, its rails one unit further out, and
  // its four posts end at the deck's underside.
  const std::vector<Part> parts = {
      {"lobby_floor", floor_material, {{{-WALL_OUT, FLOOR - 0.5F, BACK_OUT}, {WALL_OUT, FLOOR, FRONT_OUT}}}, 0.25F},
      {"lobby_walls",
       wall,
       {
           {{-WALL_OUT, FLOOR, BACK_OUT}, {WALL_OUT, CEILING, BACK_IN}},
           {{-WALL_OUT, FLOOR, BACK_IN}, {-WALL_IN, CEILING, FRONT_IN}},
           {{WALL_IN, FLOOR, BACK_IN}, {WALL_OUT, CEILING, FRONT_IN}},
           {{-WALL_OUT, FLOOR, FRONT_IN}, {-FRAME_HALF, CEILING, FRONT_OUT}},
           {{FRAME_HALF, FLOOR, FRONT_IN}, {WALL_OUT, CEILING, FRONT_OUT}},
           {{-FRAME_HALF, FRAME_TOP, FRONT_IN}, {FRAME_HALF, CEILING, FRONT_OUT}},
       }},
      {"lobby_ceiling", ceiling, {{{-WALL_OUT, CEILING, BACK_OUT}, {WALL_OUT, CEILING + 0.5F, FRONT_OUT}}}},
      {"lobby_counter",
       counter,
       {{{4.0F, FLOOR, -366.0F}, {10.0F, FLOOR + 1.1F, -363.5F}}, {{-10.5F, FLOOR, -352.0F}, {-9.0F, FLOOR + 0.45F, -340.0F}}}},
      {"deck",
       wood,
       {
           {{-6.0F, FLOOR - 0.4F, FRONT_OUT}, {6.0F, FLOOR, -300.0F}},
           {{-6.0F, FLOOR, FRONT_OUT + 1.0F}, {-5.85F, FLOOR + 1.0F, -300.0F}},
           {{5.85F, FLOOR, FRONT_OUT + 1.0F}, {6.0F, FLOOR + 1.0F, -300.0F}},
           {{-5.6F, -1.5F, -321.0F}, {-5.2F, FLOOR - 0.4F, -320.6F}},
           {{5.2F, -1.5F, -321.0F}, {5.6F, FLOOR - 0.4F, -320.6F}},
           {{-5.6F, -1.5F, -301.0F}, {-5.2F, FLOOR - 0.4F, -300.6F}},
           {{5.2F, -1.5F, -301.0F}, {5.6F, FLOOR - 0.4F, -300.6F}},
       },
       0.5F},
  };
  return write_scene(doc, "kestry_public_lobby", parts, true);
}

// Any part other than 0 and 1 gives the boardwalk, while the root's name carries the number as
// passed. All three materials are added whichever part is built.
std::vector<std::uint8_t> exterior_glb(int part) {
  gw::Document doc;
  const std::uint32_t cladding = doc.add_material(plain_material("Cladding", 0.36F, 0.4F, 0.38F, 0.9F));
  const std::uint32_t roof = doc.add_material(plain_material("Roof", 0.2F, 0.22F, 0.24F, 0.7F));
  const std::uint32_t wood = doc.add_material(plain_material("Boardwalk", 0.38F, 0.29F, 0.19F, 0.85F));
  std::vector<Part> parts;
  switch (part) {
    case 0:  // the lobby building's outer shell and roof, outside its walls
      // The cladding starts at the outer faces of the side and back walls and leaves the front
      // bare, where the door is. The roof rests at CEILING + 0.5, the top of the lobby's ceiling
      // slab, and overhangs the cladding by 1 at the sides and back.
      parts = {
          {"exterior_cladding",
           cladding,
           {{{-13.0F, FLOOR - 0.5F, -372.0F}, {-WALL_OUT, CEILING + 0.5F, FRONT_OUT}},
            {{WALL_OUT, FLOOR - 0.5F, -372.0F}, {13.0F, CEILING + 0.5F, FRONT_OUT}},
            {{-13.0F, FLOOR - 0.5F, -372.0F}, {13.0F, CEILING + 0.5F, BACK_OUT}}}},
          {"exterior_roof", roof, {{{-14.0F, CEILING + 0.5F, -373.0F}, {14.0F, CEILING + 1.4F, FRONT_OUT + 1.5F}}}},
          {"exterior_sign", cladding, {{{-3.0F, 16.0F, FRONT_OUT}, {3.0F, 17.3F, FRONT_OUT + 0.2F}}}},
      };
      break;
    case 1:  // stilts under the building
      for (int i = 0; i < 4; ++i) {
        // The pairs stand at z -370, -357, -344 and -331, all beneath the floor slab, whose
        // underside is where they end.
        const float z = -370.0F + 13.0F * static_cast<float>(i);
        parts.push_back({"exterior_stilts_" + std::to_string(i),
                         wood,
                         {{{-12.0F, -2.0F, z}, {-11.4F, FLOOR - 0.5F, z + 0.6F}}, {{11.4F, -2.0F, z}, {12.0F, FLOOR - 0.5F, z + 0.6F}}}});
      }
      break;
    default:  // a boardwalk along the back of the building
      parts = {{"exterior_boardwalk", wood, {{{-20.0F, FLOOR - 0.4F, -380.0F}, {20.0F, FLOOR, -373.0F}}}, 0.5F}};
      break;
  }
  return write_scene(doc, "kestry_public_exterior_" + std::to_string(part), parts, true);
}

std::vector<std::uint8_t> arrival_glb() {
  gw::Document doc;
  const std::uint32_t stone = doc.add_material(plain_material("Arrival stone", 0.55F, 0.55F, 0.52F, 0.9F));
  const std::uint32_t arch = doc.add_material(plain_material("Arrival arch", 0.62F, 0.5F, 0.3F, 0.4F));
  // The platform begins at z -300, where the lobby's deck ends, with its top at the same height,
  // so one walks from one to the other without a step. The arch leaves an opening 7 wide and 4
  // high.
  const std::vector<Part> parts = {
      {"arrival_platform", stone, {{{-8.0F, FLOOR - 0.4F, -300.0F}, {8.0F, FLOOR, -286.0F}}}, 0.5F},
      {"arrival_arch",
       arch,
       {{{-4.0F, FLOOR, -292.0F}, {-3.5F, FLOOR + 4.0F, -291.5F}},
        {{3.5F, FLOOR, -292.0F}, {4.0F, FLOOR + 4.0F, -291.5F}},
        {{-4.0F, FLOOR + 4.0F, -292.0F}, {4.0F, FLOOR + 4.6F, -291.5F}}}},
  };
  // Unlike the other scenes this one is written without the half turn.
  return write_scene(doc, "accepted_arrival", parts, false);
}

std::vector<std::uint8_t> gaming_glb() {
  gw::Document doc;
  const std::uint32_t floor = doc.add_material(plain_material("Salon floor", 0.25F, 0.2F, 0.28F, 0.6F));
  const std::uint32_t wall = doc.add_material(plain_material("Salon wall", 0.45F, 0.3F, 0.42F, 0.9F));
  const std::uint32_t table = doc.add_material(plain_material("Gaming table", 0.1F, 0.35F, 0.2F, 0.7F));
  // A room of its own beside the lobby, x 13 to 25.
  const std::vector<Part> parts = {
      {"salon_floor", floor, {{{13.0F, FLOOR - 0.5F, -371.5F}, {25.5F, FLOOR, -350.0F}}}},
      {"salon_walls",
       wall,
       {{{25.0F, FLOOR, -371.5F}, {25.5F, CEILING, -350.0F}},
        {{13.0F, FLOOR, -371.5F}, {25.5F, CEILING, -371.0F}},
        {{13.0F, FLOOR, -350.5F}, {25.5F, CEILING, -350.0F}}}},
      {"salon_tables", table, {{{16.0F, FLOOR, -366.0F}, {19.0F, FLOOR + 0.9F, -363.0F}}, {{20.0F, FLOOR, -358.0F}, {23.0F, FLOOR + 0.9F, -355.0F}}}},
  };
  return write_scene(doc, "kestry_gaming", parts, true);
}

}  // namespace world_gen
