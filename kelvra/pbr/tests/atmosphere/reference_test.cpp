// The CPU evaluation of the atmosphere shader library against the values its formulas give at the
// points where a slip shows: the boundaries of the atmosphere, the ground's horizon, the corners
// and seams of the tables, the first and last aerial slice, the step counts of the march.

#include "atmosphere_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::reference::reference_test {

constexpr double BOTTOM = 6'360'000.0;
constexpr double TOP = 6'460'000.0;

// The distance along a ray from radius r with zenith cosine mu to a sphere of `radius`, near or
// far root, in double precision.
double sphere_root(double r, double mu, double radius, double sign) {
  const double discriminant = std::max(r * r * (mu * mu - 1.0) + radius * radius, 0.0);
  return std::max(-r * mu + sign * std::sqrt(discriminant), 0.0);
}

// f32 arithmetic on radii of millions of metres cancels to about a metre.
void expect_distance(double expected, float actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::max(1e-4 * std::fabs(expected), 2.0)) << what;
}

void expect_vec3(Vec3 actual, Vec3 expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Default Earth-like atmosphere with small tables, one sun 30 degrees up, the tables filled by the
// reference's own passes in their order.
const Bindings& earth() {
  static const Bindings bindings = [] {
    Bindings b;
    b.settings.transmittance_lut_size = {64, 32};
    b.settings.multiscattering_lut_size = {8, 8};
    b.settings.sky_view_lut_size = {24, 12};
    b.settings.aerial_view_lut_size = {4, 4, 8};
    b.view.world_position = {0.0f, 500.0f, 0.0f};
    DirectionalLight sun;
    sun.direction_to_light = normalize(Vec3{0.0f, 0.5f, -std::sqrt(0.75f)});
    sun.color = {2.0f, 2.0f, 2.0f};
    b.lights.push_back(sun);
    b.transmittance_lut = build_transmittance_lut(b);
    b.multiscattering_lut = build_multiscattering_lut(b);
    b.sky_view_lut = build_sky_view_lut(b);
    b.aerial_view_lut = build_aerial_view_lut(b);
    return b;
  }();
  return bindings;
}

// ---- Render maths --------------------------------------------------------------------------------

TEST(AtmosphereReference, ArcFunctionsStayWithinTheirPolynomialError) {
  for (int i = 0; i <= 2000; ++i) {
    const float x = -1.0f + static_cast<float>(i) / 1000.0f;
    EXPECT_NEAR(fast_acos_4(x), std::acos(x), 1e-4) << x;
    EXPECT_NEAR(fast_acos(x), std::acos(x), 1e-2) << x;
  }
  for (int i = 0; i < 720; ++i) {
    const double angle = -std::numbers::pi + (i + 0.5) * std::numbers::pi / 360.0;
    const auto y = static_cast<float>(std::sin(angle));
    const auto x = static_cast<float>(std::cos(angle));
    EXPECT_NEAR(fast_atan2(y, x), std::atan2(y, x), 2e-3) << angle;
  }
  // The seam: straight behind is -pi, not +pi.
  EXPECT_FLOAT_EQ(fast_atan2(0.0f, -1.0f), -PI);
  EXPECT_FLOAT_EQ(fast_atan2(1.0f, 0.0f), HALF_PI);
  // Straight up or down the azimuth is 0, not the NaN of the octant's 0 / 0.
  EXPECT_EQ(fast_atan2(0.0f, 0.0f), 0.0f);
}

// ---- Ray-to-sphere distances -------------------------------------------------------------------

TEST(AtmosphereReference, BoundaryDistances) {
  struct Case {
    const char* name;
    double altitude;
    double mu;
  };
  const double down_45 = -std::sqrt(0.5);
  const Case cases[] = {
      {"ground, straight up", 0.0, 1.0},
      {"ground, straight down", 0.0, -1.0},
      {"ground, horizontal", 0.0, 0.0},
      {"10 km, horizontal (misses the ground)", 10'000.0, 0.0},
      {"10 km, 45 degrees down", 10'000.0, down_45},
      {"top, straight up", 100'000.0, 1.0},
      {"top, straight down", 100'000.0, -1.0},
      {"top, horizontal", 100'000.0, 0.0},
  };
  const Bindings& b = earth();
  for (const Case& c : cases) {
    const double r = BOTTOM + c.altitude;
    const auto rf = static_cast<float>(r);
    const auto muf = static_cast<float>(c.mu);
    expect_distance(sphere_root(r, c.mu, TOP, 1.0), distance_to_top_atmosphere_boundary(b, rf, muf),
                    std::string(c.name) + ": top");
    expect_distance(sphere_root(r, c.mu, BOTTOM, -1.0), distance_to_bottom_atmosphere_boundary(b, rf, muf),
                    std::string(c.name) + ": bottom");
  }
  // The exact values at the two boundaries.
  EXPECT_FLOAT_EQ(distance_to_top_atmosphere_boundary(b, static_cast<float>(BOTTOM), 1.0f), 100'000.0f);
  EXPECT_FLOAT_EQ(distance_to_top_atmosphere_boundary(b, static_cast<float>(TOP), 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(distance_to_bottom_atmosphere_boundary(b, static_cast<float>(TOP), -1.0f), 100'000.0f);
  EXPECT_FLOAT_EQ(distance_to_bottom_atmosphere_boundary(b, static_cast<float>(BOTTOM), -1.0f), 0.0f);
}

TEST(AtmosphereReference, GroundHits) {
  struct Case {
    const char* name;
    double altitude;
    float mu;
    bool hits;
  };
  const double r_1km = BOTTOM + 1000.0;
  const auto tangent_1km = static_cast<float>(-std::sqrt(1.0 - (BOTTOM / r_1km) * (BOTTOM / r_1km)));
  const Case cases[] = {
      {"ground, horizontal", 0.0, 0.0f, false},
      {"1 km, horizontal", 1000.0, 0.0f, false},
      {"ground, grazing downward (tangent)", 0.0, -1e-6f, true},
      {"ground, straight down", 0.0, -1.0f, true},
      {"1 km, just below the horizon", 1000.0, tangent_1km - 0.001f, true},
      {"1 km, just above the horizon", 1000.0, tangent_1km + 0.001f, false},
      {"1 km, up", 1000.0, 0.5f, false},
      {"above the top, straight down", 200'000.0, -1.0f, true},
  };
  const Bindings& b = earth();
  for (const Case& c : cases) {
    const auto r = static_cast<float>(BOTTOM + c.altitude);
    EXPECT_EQ(ray_intersects_ground(b, r, c.mu), c.hits) << c.name;
    const float expected = c.hits ? distance_to_bottom_atmosphere_boundary(b, r, c.mu)
                                  : distance_to_top_atmosphere_boundary(b, r, c.mu);
    EXPECT_EQ(max_atmosphere_distance(b, r, c.mu), expected) << c.name;
  }
}

// ---- Table parameterisations -------------------------------------------------------------------

TEST(AtmosphereReference, TransmittanceTableCorners) {
  const double h = std::sqrt(TOP * TOP - BOTTOM * BOTTOM);
  const double middle_r = std::sqrt(0.25 * h * h + BOTTOM * BOTTOM);
  const double middle_d = 0.5 * ((TOP - middle_r) + (0.5 * h + h));
  const double middle_mu = (h * h - 0.25 * h * h - middle_d * middle_d) / (2.0 * middle_r * middle_d);
  struct Case {
    const char* name;
    Vec2 uv;
    double r;
    double mu;
  };
  const Case cases[] = {
      {"top, straight up", {0.0f, 1.0f}, TOP, 1.0},
      {"ground, straight up", {0.0f, 0.0f}, BOTTOM, 1.0},
      {"ground, horizontal", {1.0f, 0.0f}, BOTTOM, 0.0},
      {"top, grazing the horizon", {1.0f, 1.0f}, TOP, -h / TOP},
      {"middle", {0.5f, 0.5f}, middle_r, middle_mu},
  };
  const Bindings& b = earth();
  for (const Case& c : cases) {
    const Vec2 r_mu = transmittance_lut_uv_to_r_mu(b, c.uv);
    expect_distance(c.r, r_mu.x, c.name);
    EXPECT_NEAR(r_mu.y, c.mu, 1e-4) << c.name;
    // And back.
    const Vec2 uv = transmittance_lut_r_mu_to_uv(b, r_mu.x, r_mu.y);
    EXPECT_NEAR(uv.x, c.uv.x, 2e-3) << c.name;
    EXPECT_NEAR(uv.y, c.uv.y, 1e-4) << c.name;
  }
  // At the top straight up the distance is exactly 0, which reads as mu = 1 rather than 0/0.
  EXPECT_EQ(transmittance_lut_uv_to_r_mu(b, {0.0f, 1.0f}).y, 1.0f);
  // Directions below the horizon run past the last column; below the ground rho is 0.
  EXPECT_GT(transmittance_lut_r_mu_to_uv(b, static_cast<float>(BOTTOM + 1000.0), -0.5f).x, 1.0f);
  EXPECT_EQ(transmittance_lut_r_mu_to_uv(b, static_cast<float>(BOTTOM - 1000.0), 0.5f).y, 0.0f);
}

TEST(AtmosphereReference, SubTexelHelpersAreNotInverses) {
  struct Case {
    const char* name;
    float value;
    float sub;
    float unit;
  };
  const Case cases[] = {
      {"0", 0.0f, 0.5f / 33.0f, -0.5f / 31.0f},
      {"1", 1.0f, 32.5f / 33.0f, 31.5f / 31.0f},
      {"first texel centre", 0.5f / 32.0f, 1.0f / 33.0f, 0.0f},
      {"last texel centre", 31.5f / 32.0f, 32.0f / 33.0f, 1.0f},
      {"middle", 0.5f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    const Vec2 sub = unit_to_sub_uvs({c.value, c.value}, {32.0f, 32.0f});
    const Vec2 unit = sub_uvs_to_unit({c.value, c.value}, {32.0f, 32.0f});
    EXPECT_NEAR(sub.x, c.sub, 1e-6) << c.name;
    EXPECT_NEAR(unit.x, c.unit, 1e-6) << c.name;
  }
}

TEST(AtmosphereReference, MultiscatteringTableCoordinates) {
  const Bindings& b = earth();  // 8 x 8
  const float first = 0.5f / 9.0f;
  const float last = 8.5f / 9.0f;
  struct Case {
    const char* name;
    double altitude;
    float mu;
    Vec2 uv;
  };
  const Case cases[] = {
      {"ground, light straight down", 0.0, -1.0f, {first, first}},
      {"top, light straight up", 100'000.0, 1.0f, {last, last}},
      {"below the ground reads the ground row", -5000.0, 0.0f, {0.5f, first}},
      {"above the top reads the top row", 150'000.0, 0.0f, {0.5f, last}},
  };
  for (const Case& c : cases) {
    const Vec2 uv = multiscattering_lut_r_mu_to_uv(b, static_cast<float>(BOTTOM + c.altitude), c.mu);
    EXPECT_NEAR(uv.x, c.uv.x, 1e-6) << c.name;
    EXPECT_NEAR(uv.y, c.uv.y, 1e-6) << c.name;
  }
  // The writer's texel centres span light zenith cosines -1 to 1 and the ground to the top.
  for (std::uint32_t i = 0; i < 8; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) / 8.0f;
    const Vec2 r_mu = multiscattering_lut_uv_to_r_mu(b, {centre, centre});
    EXPECT_NEAR(r_mu.y, -1.0 + 2.0 * i / 7.0, 1e-5) << i;
    expect_distance(BOTTOM + 100'000.0 * i / 7.0, r_mu.x, "row " + std::to_string(i));
  }
}

TEST(AtmosphereReference, SkyViewTableCoordinates) {
  const Bindings& b = earth();  // 24 x 12
  const float sub_0 = 0.5f / 13.0f;
  struct Case {
    const char* name;
    double altitude;
    // Direction in atmosphere space.
    Vec3 dir;
    float u;
    float v;  // < 0: not checked
  };
  const auto horizon_mu = [](double altitude) {
    const double r = BOTTOM + altitude;
    return static_cast<float>(-std::sqrt(r * r - BOTTOM * BOTTOM) / r);
  };
  const auto along = [](float mu, Vec3 horizontal) {
    const float s = std::sqrt(1.0f - mu * mu);
    return Vec3{horizontal.x * s, mu, horizontal.z * s};
  };
  const Case cases[] = {
      {"horizon ahead, 1 m up", 1.0, along(horizon_mu(1.0), {0.0f, 0.0f, -1.0f}), 0.5f, 0.5f},
      {"horizon ahead, 10 km up", 10'000.0, along(horizon_mu(10'000.0), {0.0f, 0.0f, -1.0f}), 0.5f, 0.5f},
      {"horizon ahead, 80 km up", 80'000.0, along(horizon_mu(80'000.0), {0.0f, 0.0f, -1.0f}), 0.5f, 0.5f},
      {"straight up near the ground", 1.0, {0.0f, 1.0f, 0.0f}, -1.0f, sub_0},
      {"behind the camera, horizontal", 1.0, {0.0f, 0.0f, 1.0f}, 0.5f / 25.0f, -1.0f},
      {"right, horizontal", 1.0, {1.0f, 0.0f, 0.0f}, (0.75f + 0.5f / 24.0f) * 24.0f / 25.0f, -1.0f},
  };
  for (const Case& c : cases) {
    const auto r = static_cast<float>(BOTTOM + c.altitude);
    const float azimuth = fast_atan2(c.dir.x, -c.dir.z);
    const Vec2 uv = sky_view_lut_r_mu_azimuth_to_uv(b, r, c.dir.y, azimuth);
    if (c.u >= 0.0f) {
      EXPECT_NEAR(uv.x, c.u, 2e-5) << c.name;
    }
    if (c.v >= 0.0f) {
      EXPECT_NEAR(uv.y, c.v, 1e-3) << c.name;
    }
  }
  // The horizon row is exact when the direction's cosine is the horizon's as the shader computes it:
  // both angles then come from the same arc cosine.
  for (const double altitude : {1.0, 10'000.0, 99'000.0}) {
    const auto r = static_cast<float>(BOTTOM + altitude);
    const auto bottom = static_cast<float>(BOTTOM);
    const float mu = -(std::sqrt(r * r - bottom * bottom) / r);
    EXPECT_EQ(sky_view_lut_r_mu_azimuth_to_uv(b, r, mu, 0.0f).y, 0.5f) << altitude;
  }
  // Straight down lands at 0.5 + 0.5 sqrt(beta / (pi/2)), at most 1.
  {
    const auto r = static_cast<float>(BOTTOM + 50'000.0);
    const double beta = std::acos(std::sqrt(double(r) * r - BOTTOM * BOTTOM) / r);
    const double v = 0.5 + 0.5 * std::sqrt(beta / (std::numbers::pi / 2.0));
    EXPECT_NEAR(sky_view_lut_r_mu_azimuth_to_uv(b, r, -1.0f, 0.0f).y, (v + 0.5 / 12.0) * 12.0 / 13.0, 1e-3);
  }
  // The writer's row 0 looks a little past straight up, its last row a little short of straight
  // down; column 0 looks straight behind.
  const auto r = static_cast<float>(BOTTOM + 1.0);
  const Vec2 row_0 = sky_view_lut_uv_to_zenith_azimuth(b, r, {0.0f, 0.0f});
  const double horizon_zenith = std::numbers::pi - std::acos(std::sqrt(double(r) * r - BOTTOM * BOTTOM) / r);
  const auto zenith_at = [&](double a) { return horizon_zenith - (a > 0.5 ? 1.0 : -1.0) * std::numbers::pi / 2.0 * (2.0 * a - 1.0) * (2.0 * a - 1.0); };
  EXPECT_LT(row_0.x, 0.0f);
  EXPECT_NEAR(row_0.x, zenith_at((1.0 - 0.5 / 12.0) * 12.0 / 11.0), 2e-4);
  EXPECT_NEAR(row_0.y, -PI * 24.0f / 23.0f, 1e-5);
  const Vec2 last_row = sky_view_lut_uv_to_zenith_azimuth(b, r, {0.5f, 11.0f / 12.0f});
  EXPECT_LT(last_row.x, PI);
  EXPECT_NEAR(last_row.x, zenith_at((1.0 / 12.0 - 0.5 / 12.0) * 12.0 / 11.0), 2e-4);
  // The horizon row of the writer is the horizon.
  const Vec2 horizon = sky_view_lut_uv_to_zenith_azimuth(b, r, {0.5f, 0.5f});
  EXPECT_NEAR(std::cos(horizon.x), horizon_mu(1.0), 1e-4);
  EXPECT_NEAR(horizon.y, 0.0f, 1e-6);
}

TEST(AtmosphereReference, ZenithAzimuthDirections) {
  struct Case {
    const char* name;
    float zenith;
    float azimuth;
    Vec3 dir;
  };
  const Case cases[] = {
      {"zenith", 0.0f, 1.0f, {0.0f, 1.0f, 0.0f}},
      {"ahead", HALF_PI, 0.0f, {0.0f, 0.0f, -1.0f}},
      {"right", HALF_PI, HALF_PI, {1.0f, 0.0f, 0.0f}},
      {"behind", HALF_PI, -PI, {0.0f, 0.0f, 1.0f}},
      {"nadir", PI, 0.3f, {0.0f, -1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Vec3 dir = zenith_azimuth_to_ray_dir(c.zenith, c.azimuth);
    expect_vec3(dir, c.dir, 1e-6f, c.name);
    // The azimuth comes back, up to a turn at the seam behind.
    if (c.zenith > 0.0f && c.zenith < PI) {
      const float back = fast_atan2(dir.x, -dir.z);
      EXPECT_NEAR(std::cos(back), std::cos(c.azimuth), 1e-5) << c.name;
      EXPECT_NEAR(std::sin(back), std::sin(c.azimuth), 2e-3) << c.name;
    }
  }
}

// ---- Aerial view ---------------------------------------------------------------------------------

TEST(AtmosphereReference, AerialViewFadesAtTheCameraAndHoldsTheLastSlice) {
  Bindings b;
  b.settings.aerial_view_lut_size = {2, 2, 8};
  b.settings.aerial_view_lut_max_distance = 8000.0f;
  b.aerial_view_lut = Table3D(2, 2, 8);
  // Slice s holds ln(s + 1) in every channel.
  for (std::uint32_t z = 0; z < 8; ++z) {
    const float value = std::log(static_cast<float>(z + 1));
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 2; ++x) b.aerial_view_lut.at(x, y, z) = {value, value, value, 0.0f};
  }
  struct Case {
    const char* name;
    float t;
    float expected;
  };
  const Case cases[] = {
      {"at the camera", 0.0f, 0.0f},
      {"half the first slice", 500.0f, 0.5f},
      {"end of the first slice", 1000.0f, 1.0f},
      {"end of the fourth slice", 4000.0f, 4.0f},
      // The table holds logarithms: between slices the value falls off geometrically.
      {"between the ends of slices 4 and 5", 4500.0f, std::sqrt(20.0f)},
      {"at the range", 8000.0f, 8.0f},
      {"past the range", 20'000.0f, 8.0f},
  };
  for (const Case& c : cases) {
    const Vec3 value = sample_aerial_view_lut(b, {0.3f, 0.7f}, c.t);
    EXPECT_NEAR(value.x, c.expected, 1e-5f * std::max(1.0f, c.expected)) << c.name;
  }
}

// ---- The medium ----------------------------------------------------------------------------------

TEST(AtmosphereReference, OzoneTent) {
  Bindings b;
  b.atmosphere.rayleigh_scattering = {};
  b.atmosphere.mie_scattering = 0.0f;
  b.atmosphere.mie_absorption = 0.0f;
  b.atmosphere.ozone_absorption = {1.0f, 2.0f, 4.0f};
  struct Case {
    double altitude;
    float density;
  };
  const Case cases[] = {{25'000.0, 1.0f}, {17'500.0, 0.5f}, {32'500.0, 0.5f}, {10'000.0, 0.0f},
                        {40'000.0, 0.0f}, {5'000.0, 0.0f},  {60'000.0, 0.0f}};
  for (const Case& c : cases) {
    const AtmosphereSample m = sample_atmosphere(b, static_cast<float>(BOTTOM + c.altitude));
    expect_vec3(m.extinction, Vec3{1.0f, 2.0f, 4.0f} * c.density, 1e-6f, std::to_string(c.altitude));
    EXPECT_EQ(m.mie_scattering, 0.0f);
    expect_vec3(m.rayleigh_scattering, {}, 0.0f, "ozone does not scatter");
  }
}

TEST(AtmosphereReference, MediumOutsideTheShellReadsItsBoundary) {
  const Bindings& b = earth();
  struct Case {
    const char* name;
    double r;
    double altitude;
  };
  const Case cases[] = {
      {"inside the planet", BOTTOM - 3000.0, 0.0},
      {"planet centre", 0.0, 0.0},
      {"above the top", TOP + 50'000.0, 100'000.0},
  };
  for (const Case& c : cases) {
    const AtmosphereSample outside = sample_atmosphere(b, static_cast<float>(c.r));
    const AtmosphereSample boundary = sample_atmosphere(b, static_cast<float>(BOTTOM + c.altitude));
    expect_vec3(outside.extinction, boundary.extinction, 0.0f, c.name);
    EXPECT_EQ(outside.mie_scattering, boundary.mie_scattering) << c.name;
  }
  // At the ground every coefficient is its sea-level value.
  const AtmosphereSample ground = sample_atmosphere(b, static_cast<float>(BOTTOM));
  expect_vec3(ground.extinction,
              b.atmosphere.rayleigh_scattering + splat3(b.atmosphere.mie_scattering + b.atmosphere.mie_absorption),
              1e-12f, "ground");
}

TEST(AtmosphereReference, PhaseFunctionsIntegrateToOneOverTheSphere) {
  for (const float g : {0.0f, 0.8f, -0.5f}) {
    Bindings b;
    b.atmosphere.mie_asymmetry = g;
    // 2 pi times the integral over the cosine, by Simpson's rule.
    const int n = 20'000;
    double hg = 0.0;
    double ray = 0.0;
    for (int i = 0; i <= n; ++i) {
      const float c = -1.0f + 2.0f * static_cast<float>(i) / n;
      const double weight = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
      hg += weight * henyey_greenstein(b, c);
      ray += weight * rayleigh(c);
    }
    const double scale = 2.0 * std::numbers::pi * (2.0 / n) / 3.0;
    EXPECT_NEAR(hg * scale, 1.0, 1e-3) << g;
    EXPECT_NEAR(ray * scale, 1.0, 1e-5);
  }
  EXPECT_NEAR(rayleigh(1.0f), 6.0 / (16.0 * std::numbers::pi), 1e-7);
}

// ---- Positions and frames ------------------------------------------------------------------------

TEST(AtmosphereReference, CameraBelowTheGroundIsLiftedToOneMetre) {
  struct Case {
    const char* name;
    Vec3 world_position;
    float scene_units_to_m;
    double expected_radius;
  };
  const Case cases[] = {
      {"on the ground", {0.0f, 0.0f, 0.0f}, 1.0f, BOTTOM + 1.0},
      {"100 m under", {0.0f, -100.0f, 0.0f}, 1.0f, BOTTOM + 1.0},
      {"half a metre up", {0.0f, 0.5f, 0.0f}, 1.0f, BOTTOM + 1.0},
      {"under, off the axis", {3000.0f, -10.0f, 0.0f}, 1.0f, BOTTOM + 1.0},
      {"2 m up stays", {0.0f, 2.0f, 0.0f}, 1.0f, BOTTOM + 2.0},
      {"scene units in kilometres", {0.0f, 5.0f, 0.0f}, 1000.0f, BOTTOM + 5000.0},
  };
  for (const Case& c : cases) {
    Bindings b;
    b.view.world_position = c.world_position;
    b.settings.scene_units_to_m = c.scene_units_to_m;
    const Vec3 p = get_view_position(b);
    EXPECT_NEAR(length(p), c.expected_radius, 0.6) << c.name;
    // Lifted along its own direction from the planet centre.
    const Vec3 unlifted = c.world_position * c.scene_units_to_m + Vec3{0.0f, static_cast<float>(BOTTOM), 0.0f};
    expect_vec3(normalize(p), normalize(unlifted), 1e-6f, c.name);
  }
}

// A camera at the origin yawed by `yaw` and pitched up by `pitch`, with an infinite reversed-depth
// projection of vertical field of view 90 degrees, aspect 2 and near plane 0.1.
Bindings yawed_camera(float yaw, float pitch) {
  Bindings b;
  const float cy = std::cos(yaw);
  const float sy = std::sin(yaw);
  const float cp = std::cos(pitch);
  const float sp = std::sin(pitch);
  // Yaw about +y after pitch about +x.
  const Vec3 x{cy, 0.0f, -sy};
  const Vec3 y{sy * sp, cp, cy * sp};
  const Vec3 z{sy * cp, -sp, cy * cp};
  b.view.world_from_view.columns = {Vec4{x.x, x.y, x.z, 0.0f}, Vec4{y.x, y.y, y.z, 0.0f}, Vec4{z.x, z.y, z.z, 0.0f},
                                    Vec4{0.0f, 0.0f, 0.0f, 1.0f}};
  const float f = 1.0f;
  const float aspect = 2.0f;
  const float near = 0.1f;
  b.view.view_from_clip.columns = {Vec4{aspect / f, 0.0f, 0.0f, 0.0f}, Vec4{0.0f, 1.0f / f, 0.0f, 0.0f},
                                   Vec4{0.0f, 0.0f, 0.0f, 1.0f / near}, Vec4{0.0f, 0.0f, -1.0f, 0.0f}};
  // The rotation the CPU writes: the horizontal frame of the yaw alone.
  b.world_from_atmosphere.columns = {Vec4{cy, 0.0f, -sy, 0.0f}, Vec4{0.0f, 1.0f, 0.0f, 0.0f},
                                     Vec4{sy, 0.0f, cy, 0.0f}, Vec4{0.0f, 0.0f, 0.0f, 1.0f}};
  return b;
}

TEST(AtmosphereReference, ViewFrames) {
  const float pitch = 0.35f;
  const Bindings b = yawed_camera(0.8f, pitch);
  const Vec3 up{0.0f, 1.0f, 0.0f};
  const Vec3 forward = xyz(b.view.world_from_view * Vec4{0.0f, 0.0f, -1.0f, 0.0f});
  // The screen centre looks forward; the forward direction has azimuth 0 in atmosphere space.
  expect_vec3(uv_to_ray_direction(b, {0.5f, 0.5f}), forward, 1e-6f, "screen centre");
  expect_vec3(direction_world_to_atmosphere(b, forward, up), {0.0f, std::sin(pitch), -std::cos(pitch)}, 1e-6f,
              "forward");
  // The top of the screen looks higher than its bottom; the left edge lies left (-x in the frame).
  EXPECT_GT(uv_to_ray_direction(b, {0.5f, 0.0f}).y, uv_to_ray_direction(b, {0.5f, 1.0f}).y);
  EXPECT_LT(direction_world_to_atmosphere(b, uv_to_ray_direction(b, {0.0f, 0.5f}), up).x, 0.0f);
  // The GPU's frame and the CPU's rotation agree.
  for (const Vec3 d : {Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}, normalize(Vec3{0.3f, -0.5f, 0.8f})}) {
    expect_vec3(direction_atmosphere_to_world(b, direction_world_to_atmosphere(b, d, up)), d, 1e-6f, "round trip");
  }
  // Reversed depth near / d lies d scene units away, scaled to metres.
  Bindings scaled = b;
  scaled.settings.scene_units_to_m = 2.0f;
  EXPECT_NEAR(ndc_to_camera_dist(scaled, {0.0f, 0.0f, 0.1f / 250.0f}), 500.0f, 1e-3f);
  EXPECT_NEAR(ndc_to_camera_dist(scaled, {1.0f, 0.0f, 0.1f / 250.0f}), 2.0f * 250.0f * std::sqrt(5.0f), 1e-2f);
  // ndc and uv are each other's inverse, uv (0, 0) at the top left.
  const Vec2 ndc = uv_to_ndc({0.0f, 0.0f});
  EXPECT_EQ(ndc.x, -1.0f);
  EXPECT_EQ(ndc.y, 1.0f);
  const Vec2 uv = ndc_to_uv(uv_to_ndc({0.25f, 0.75f}));
  EXPECT_EQ(uv.x, 0.25f);
  EXPECT_EQ(uv.y, 0.75f);
}

// ---- Ray march -----------------------------------------------------------------------------------

TEST(AtmosphereReference, RaymarchSegments) {
  struct Case {
    const char* name;
    double r;
    float mu;
    double start;
    double end;
  };
  const Case cases[] = {
      {"inside the planet, up", BOTTOM - 1000.0, 1.0f, 1000.0, 101'000.0},
      {"in the atmosphere, up", BOTTOM + 1000.0, 1.0f, 0.0, 99'000.0},
      {"in the atmosphere, down", BOTTOM + 1000.0, -1.0f, 0.0, 1000.0},
      {"above the top, down", TOP + 1000.0, -1.0f, 1000.0, 101'000.0},
      {"at the top, grazing it", TOP, 0.0f, 0.0, 0.0},
      {"above the top, horizontal (misses)", TOP + 1000.0, 0.0f, 0.0, 0.0},
      {"above the top, up (misses)", TOP + 1000.0, 1.0f, 0.0, 0.0},
  };
  const Bindings& b = earth();
  for (const Case& c : cases) {
    const RaymarchSegment segment = get_raymarch_segment(b, static_cast<float>(c.r), c.mu);
    expect_distance(c.start, segment.start, c.name);
    expect_distance(c.end, segment.end, c.name);
  }
}

TEST(AtmosphereReference, RaymarchStepCounts) {
  struct Case {
    float t_max;
    std::uint32_t max_samples;
    std::size_t steps;
  };
  const Case cases[] = {{50.0f, 16, 9}, {100.0f, 16, 16}, {5000.0f, 16, 16}, {0.5f, 16, 2}, {0.0f, 16, 0}, {200.0f, 1, 1}};
  const Bindings& b = earth();
  const Vec3 pos{0.0f, static_cast<float>(BOTTOM + 1000.0), 0.0f};
  const Vec3 dir{1.0f, 0.0f, 0.0f};
  for (const Case& c : cases) {
    RaymarchTrace trace;
    const RaymarchResult result = raymarch_atmosphere(b, pos, dir, c.t_max, c.max_samples, false, &trace);
    ASSERT_EQ(trace.size(), c.steps) << c.t_max;
    if (c.steps == 0) continue;
    const float count = mix(1.0f, static_cast<float>(c.max_samples), saturate(c.t_max * 0.01f));
    EXPECT_NEAR(trace.front(), c.t_max * MIDPOINT_RATIO / count, 1e-4f * c.t_max) << c.t_max;
    EXPECT_LT(result.transmittance.x, 1.0f) << c.t_max;
    EXPECT_GT(result.inscattering.z, 0.0f) << c.t_max;
  }
}

TEST(AtmosphereReference, RaymarchFromAboveTheTop) {
  const Bindings& b = earth();
  const Vec3 pos{0.0f, static_cast<float>(TOP + 5000.0), 0.0f};
  struct Case {
    const char* name;
    Vec3 dir;
  };
  const Case misses[] = {{"horizontal", {1.0f, 0.0f, 0.0f}}, {"up", {0.0f, 1.0f, 0.0f}},
                         {"down, but past the limb", normalize(Vec3{1.0f, -0.01f, 0.0f})}};
  for (const Case& c : misses) {
    RaymarchTrace trace;
    const RaymarchResult result = raymarch_atmosphere(b, pos, c.dir, 1e9f, 16, true, &trace);
    EXPECT_TRUE(trace.empty()) << c.name;
    expect_vec3(result.inscattering, {}, 0.0f, c.name);
    expect_vec3(result.transmittance, {1.0f, 1.0f, 1.0f}, 0.0f, c.name);
  }
  // Straight down: marched from the entry 5 km below.
  RaymarchTrace trace;
  const RaymarchResult result = raymarch_atmosphere(b, pos, {0.0f, -1.0f, 0.0f}, 1e9f, 16, false, &trace);
  ASSERT_EQ(trace.size(), 16u);
  EXPECT_NEAR(trace.front(), 5000.0 + 100'000.0 * MIDPOINT_RATIO / 16.0, 1.0);
  EXPECT_GT(result.inscattering.z, 0.0f);
  EXPECT_LT(result.transmittance.z, 1.0f);
}

TEST(AtmosphereReference, GroundBounceOnlyWhenAskedAndReached) {
  const Bindings& b = earth();
  const Vec3 pos{0.0f, static_cast<float>(BOTTOM + 1000.0), 0.0f};
  struct Case {
    const char* name;
    Vec3 dir;
    bool bounces;
  };
  const Case cases[] = {{"down", normalize(Vec3{0.0f, -1.0f, -1.0f}), true},
                        {"up", normalize(Vec3{0.0f, 1.0f, -1.0f}), false},
                        {"horizontal", {0.0f, 0.0f, -1.0f}, false}};
  for (const Case& c : cases) {
    const float t_max = max_atmosphere_distance(b, length(pos), c.dir.y);
    const RaymarchResult with = raymarch_atmosphere(b, pos, c.dir, t_max, 16, true);
    const RaymarchResult without = raymarch_atmosphere(b, pos, c.dir, t_max, 16, false);
    expect_vec3(with.transmittance, without.transmittance, 0.0f, c.name);
    if (c.bounces) {
      // The Lambertian ground under the sun: albedo / pi of the light reaching it, dimmed on the way.
      const float mu_light = b.lights[0].direction_to_light.y;
      // (The ground point lies about 1 km off the axis: its normal tilts the light by 3e-4.)
      const Vec3 expected = without.transmittance * b.atmosphere.ground_albedo / PI *
                            sample_transmittance_lut(b, static_cast<float>(BOTTOM), mu_light) * mu_light *
                            b.lights[0].color;
      expect_vec3(with.inscattering - without.inscattering, expected, 2e-3f * expected.x, c.name);
      EXPECT_GT((with.inscattering - without.inscattering).x, 0.0f) << c.name;
    } else {
      expect_vec3(with.inscattering, without.inscattering, 0.0f, c.name);
    }
  }
}

// ---- Table sampling and the sun -----------------------------------------------------------------

TEST(AtmosphereReference, SegmentTransmittanceNeverExceedsOne) {
  const Bindings& b = earth();
  for (const double altitude : {1.0, 500.0, 10'000.0, 60'000.0, 99'000.0}) {
    for (const float mu : {-1.0f, -0.3f, -0.02f, 0.0f, 0.02f, 0.5f, 1.0f}) {
      const auto r = static_cast<float>(BOTTOM + altitude);
      const float reach = max_atmosphere_distance(b, r, mu);
      for (const float fraction : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
        const Vec3 t = sample_transmittance_lut_segment(b, r, mu, reach * fraction);
        EXPECT_LE(t.x, 1.0f);
        EXPECT_LE(t.y, 1.0f);
        EXPECT_LE(t.z, 1.0f);
        EXPECT_GT(t.z, 0.0f);
        if (fraction == 0.0f) {
          EXPECT_NEAR(t.z, 1.0f, 1e-5f) << altitude << " " << mu;
        }
      }
    }
  }
}

TEST(AtmosphereReference, SunDisk) {
  Bindings b = earth();
  const Vec3 sun = b.lights[0].direction_to_light;
  b.lights[0].sun_disk_angular_size = 0.02f;
  b.lights[0].sun_disk_intensity = 3.0f;
  const float solid_angle = 0.02f * 0.02f * 0.25f * PI;
  struct Case {
    const char* name;
    float size;
    float intensity;
    Vec3 dir;
    float expected;
  };
  const Case cases[] = {
      {"centre of the disk", 0.02f, 3.0f, sun, 2.0f / solid_angle * 3.0f},
      {"well outside", 0.02f, 3.0f, normalize(sun + Vec3{0.1f, 0.0f, 0.0f}), 0.0f},
      {"no disk size", 0.0f, 3.0f, sun, 0.0f},
      {"no intensity", 0.02f, 0.0f, sun, 0.0f},
  };
  for (const Case& c : cases) {
    b.lights[0].sun_disk_angular_size = c.size;
    b.lights[0].sun_disk_intensity = c.intensity;
    EXPECT_NEAR(sample_sun_radiance(b, c.dir).x, c.expected, 1e-3f * std::max(c.expected, 1.0f)) << c.name;
  }
  // A sun under the horizon, seen through the ground, shows no disk.
  b.lights[0].sun_disk_angular_size = 0.02f;
  b.lights[0].sun_disk_intensity = 3.0f;
  b.lights[0].direction_to_light = normalize(Vec3{0.0f, -0.5f, -1.0f});
  EXPECT_EQ(sample_sun_radiance(b, b.lights[0].direction_to_light).x, 0.0f);
  // The edge is smoothed over the angle's width: half strength on the rim.
  b.lights[0].direction_to_light = sun;
  const float fwidth[] = {0.004f};
  const Vec3 rim = normalize(sun + Vec3{std::tan(0.01f), 0.0f, 0.0f} * 1.0f);
  const float rim_value = sample_sun_radiance(b, rim, fwidth).x;
  EXPECT_GT(rim_value, 0.1f * 2.0f / solid_angle * 3.0f);
  EXPECT_LT(rim_value, 0.9f * 2.0f / solid_angle * 3.0f);
}

// ---- Tables --------------------------------------------------------------------------------------

TEST(AtmosphereReference, TablesHoldTheirPassesValues) {
  const Bindings& b = earth();
  for (const Vec4& t : b.transmittance_lut.texels) {
    EXPECT_GT(t.z, 0.0f);
    EXPECT_LE(t.x, 1.0f);
    EXPECT_EQ(t.w, 1.0f);
  }
  // Top row looking up sees almost nothing; the ground row looking along the horizon the most.
  EXPECT_GT(b.transmittance_lut.at(0, 31).z, 0.99f);
  EXPECT_LT(b.transmittance_lut.at(63, 0).z, 0.01f);
  for (const Vec4& m : b.multiscattering_lut.texels) {
    EXPECT_TRUE(std::isfinite(m.x) && std::isfinite(m.z)) << m.x;
    EXPECT_GE(m.z, 0.0f);
    EXPECT_EQ(m.w, 1.0f);
  }
  for (const Vec4& s : b.sky_view_lut.texels) {
    EXPECT_TRUE(std::isfinite(s.z));
    EXPECT_GE(s.z, 0.0f);
    EXPECT_EQ(s.w, 1.0f);
  }
  // The aerial slices hold a running sum: it never falls with distance.
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      for (std::uint32_t z = 1; z < 8; ++z) {
        EXPECT_GE(b.aerial_view_lut.at(x, y, z).z, b.aerial_view_lut.at(x, y, z - 1).z);
        EXPECT_EQ(b.aerial_view_lut.at(x, y, z).w, 0.0f);
      }
    }
  }
  // The sky sampled in a direction reads what its texels hold around it.
  const float r = length(get_view_position(b));
  const Vec3 ahead_up = normalize(Vec3{0.0f, 0.3f, -1.0f});
  const Vec3 sky = sample_sky_view_lut(b, r, ahead_up);
  EXPECT_GT(sky.z, 0.0f);
  EXPECT_GT(sky.z, sky.x);  // Rayleigh blue
}

}  // namespace kelvra_pbr::atmosphere::reference::reference_test
