/*
 * Gives the writer its numeric vocabulary for SPIR-V and the helpers that turn it into 32-bit
 * words. Opcodes go into the header word of an instruction, while the other numbers become operand
 * words, directly or through a constant. `put` appends a complete instruction to a word stream,
 * and `put_string` adds text to an operand list that is later handed to `put`. Nothing here keeps
 * state or checks operands against the opcode, so the caller must supply them in the order the
 * format demands, including any result type and result id.
 */
#pragma once

// Numbers of the SPIR-V binary form the writer uses: opcodes, operand enumerants and the extended
// instructions of the GLSL.std.450 set, plus the word encoding of one instruction.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace platform::shader::spirv::detail {

using Words = std::vector<std::uint32_t>;

// First word of a module. Its bytes are all different, so a reader can tell from it which byte
// order the words were stored in.
constexpr std::uint32_t MAGIC = 0x07230203;

// clang-format off
enum class Op : std::uint16_t {
  // The 16-bit underlying type matches the low half of the header word, where the opcode sits
  // below the word count. The values are fixed by SPIR-V, so gaps are normal and renumbering an
  // entry would emit a different instruction.
  Name = 5, MemberName = 6, Extension = 10, ExtInstImport = 11, ExtInst = 12, MemoryModel = 14,
  EntryPoint = 15, ExecutionMode = 16, Capability = 17, TypeVoid = 19, TypeBool = 20, TypeInt = 21,
  TypeFloat = 22, TypeVector = 23, TypeMatrix = 24, TypeImage = 25, TypeSampler = 26,
  TypeSampledImage = 27, TypeArray = 28, TypeRuntimeArray = 29, TypeStruct = 30, TypePointer = 32,
  TypeFunction = 33, ConstantTrue = 41, ConstantFalse = 42, Constant = 43, ConstantComposite = 44,
  ConstantNull = 46, SpecConstantTrue = 48, SpecConstantFalse = 49, SpecConstant = 50,
  SpecConstantComposite = 51, SpecConstantOp = 52, Function = 54, FunctionParameter = 55, FunctionEnd = 56,
  FunctionCall = 57, Variable = 59, ImageTexelPointer = 60, Load = 61, Store = 62, AccessChain = 65, ArrayLength = 68,
  Decorate = 71, MemberDecorate = 72, VectorExtractDynamic = 77, VectorShuffle = 79,
  CompositeConstruct = 80, CompositeExtract = 81, Transpose = 84, SampledImage = 86,
  // The implicit forms find the level from derivatives; the explicit ones need a Lod or Grad
  // operand. The Dref forms compare with a depth reference and return a single number, not four
  // components.
  ImageSampleImplicitLod = 87, ImageSampleExplicitLod = 88, ImageSampleDrefImplicitLod = 89,
  ImageSampleDrefExplicitLod = 90, ImageFetch = 95, ImageGather = 96, ImageDrefGather = 97,
  // ImageRead serves storage images and ImageFetch sampled ones. ImageQuerySizeLod takes a level
  // operand and ImageQuerySize does not, so the two cannot be swapped by opcode alone.
  ImageRead = 98, ImageWrite = 99, ImageQuerySizeLod = 103, ImageQuerySize = 104,
  ImageQueryLevels = 106, ImageQuerySamples = 107, ConvertFToU = 109, ConvertFToS = 110,
  ConvertSToF = 111, ConvertUToF = 112, UConvert = 113, SConvert = 114, FConvert = 115,
  QuantizeToF16 = 116, Bitcast = 124, SNegate = 126, FNegate = 127, IAdd = 128, FAdd = 129,
  ISub = 130, FSub = 131, IMul = 132, FMul = 133, UDiv = 134, SDiv = 135, FDiv = 136, UMod = 137,
  // The remainder forms take the sign of the dividend: -7 and 3 give -1, not 2.
  SRem = 138, FRem = 140, VectorTimesScalar = 142, MatrixTimesScalar = 143,
  VectorTimesMatrix = 144, MatrixTimesVector = 145, MatrixTimesMatrix = 146, OuterProduct = 147,
  Dot = 148, Any = 154, All = 155, IsNan = 156, IsInf = 157, LogicalEqual = 164,
  LogicalNotEqual = 165, LogicalOr = 166, LogicalAnd = 167, LogicalNot = 168, Select = 169,
  IEqual = 170, INotEqual = 171, UGreaterThan = 172, SGreaterThan = 173, UGreaterThanEqual = 174,
  SGreaterThanEqual = 175, ULessThan = 176, SLessThan = 177, ULessThanEqual = 178,
  // The two float inequalities differ on NaN: the ordered one is false when either side is NaN,
  // the unordered one true. Only the unordered form makes `x != x` hold for NaN.
  SLessThanEqual = 179, FOrdEqual = 180, FOrdNotEqual = 182, FUnordNotEqual = 183,
  FOrdLessThan = 184, FOrdGreaterThan = 186, FOrdLessThanEqual = 188,
  // The logical shift fills with zeros and the arithmetic one with the sign bit. Shifting -8 right
  // by 1 gives -4 arithmetically but 2147483644 logically, so signedness must pick the opcode.
  FOrdGreaterThanEqual = 190, ShiftRightLogical = 194, ShiftRightArithmetic = 195,
  ShiftLeftLogical = 196, BitwiseOr = 197, BitwiseXor = 198, BitwiseAnd = 199, Not = 200,
  BitFieldInsert = 201, BitFieldSExtract = 202, BitFieldUExtract = 203, BitReverse = 204,
  BitCount = 205, DPdx = 207, DPdy = 208, Fwidth = 209, DPdxFine = 210, DPdyFine = 211,
  FwidthFine = 212, DPdxCoarse = 213, DPdyCoarse = 214, FwidthCoarse = 215, ControlBarrier = 224,
  MemoryBarrier = 225, AtomicLoad = 227, AtomicStore = 228, AtomicExchange = 229,
  AtomicCompareExchange = 230, AtomicIAdd = 234, AtomicISub = 235, AtomicSMin = 236,
  AtomicUMin = 237, AtomicSMax = 238, AtomicUMax = 239, AtomicAnd = 240, AtomicOr = 241,
  // The merge instructions must stand directly before the branch that ends their block; nothing
  // may be emitted between the two.
  AtomicXor = 242, LoopMerge = 246, SelectionMerge = 247, Label = 248, Branch = 249,
  BranchConditional = 250, Switch = 251, Kill = 252, Return = 253, ReturnValue = 254,
  Unreachable = 255, ExecutionModeId = 331, GroupNonUniformElect = 333, GroupNonUniformAll = 334,
  GroupNonUniformAny = 335, GroupNonUniformBroadcast = 337, GroupNonUniformBroadcastFirst = 338,
  GroupNonUniformBallot = 339, GroupNonUniformShuffle = 345, GroupNonUniformShuffleXor = 346,
  GroupNonUniformShuffleUp = 347, GroupNonUniformShuffleDown = 348, GroupNonUniformIAdd = 349,
  GroupNonUniformFAdd = 350, GroupNonUniformIMul = 351, GroupNonUniformFMul = 352,
  GroupNonUniformSMin = 353, GroupNonUniformUMin = 354, GroupNonUniformFMin = 355,
  GroupNonUniformSMax = 356, GroupNonUniformUMax = 357, GroupNonUniformFMax = 358,
  GroupNonUniformBitwiseAnd = 359, GroupNonUniformBitwiseOr = 360, GroupNonUniformBitwiseXor = 361,
  GroupNonUniformLogicalAnd = 362, GroupNonUniformLogicalOr = 363, GroupNonUniformLogicalXor = 364,
  GroupNonUniformQuadBroadcast = 365, GroupNonUniformQuadSwap = 366, TerminateInvocation = 4416, TypeRayQuery = 4472, RayQueryInitialize = 4473,
  RayQueryTerminate = 4474, RayQueryGenerateIntersection = 4475, RayQueryConfirmIntersection = 4476,
  RayQueryProceed = 4477, RayQueryGetIntersectionType = 4479, TypeAccelerationStructure = 5341,
  RayQueryGetIntersectionT = 6018, RayQueryGetIntersectionInstanceCustomIndex = 6019,
  RayQueryGetIntersectionInstanceId = 6020, RayQueryGetIntersectionSbtRecordOffset = 6021,
  RayQueryGetIntersectionGeometryIndex = 6022, RayQueryGetIntersectionPrimitiveIndex = 6023,
  RayQueryGetIntersectionBarycentrics = 6024, RayQueryGetIntersectionFrontFace = 6025,
  RayQueryGetIntersectionObjectToWorld = 6031, RayQueryGetIntersectionWorldToObject = 6032,
};

// Capabilities have a numbering of their own, so a value may equal an opcode: 4472 is both
// RayQueryKhr here and TypeRayQuery above. The writer collects them in a set, so asking for one
// repeatedly is harmless.
enum class Cap : std::uint32_t {
  Matrix = 0, Shader = 1, Geometry = 2, Float16 = 9, Float64 = 10, Int64 = 11, Int64Atomics = 12,
  ImageGatherExtended = 25, StorageImageMultisample = 27, ClipDistance = 32, CullDistance = 33,
  ImageCubeArray = 34, SampleRateShading = 35, Sampled1D = 43, Image1D = 44, SampledCubeArray = 45,
  ImageMSArray = 48, StorageImageExtendedFormats = 49, ImageQuery = 50, DerivativeControl = 51,
  StorageImageReadWithoutFormat = 55, StorageImageWriteWithoutFormat = 56, GroupNonUniform = 61,
  GroupNonUniformVote = 62, GroupNonUniformArithmetic = 63, GroupNonUniformBallot = 64,
  GroupNonUniformShuffle = 65, GroupNonUniformShuffleRelative = 66, GroupNonUniformQuad = 68,
  DrawParameters = 4427, StorageBuffer16BitAccess = 4433, UniformAndStorageBuffer16BitAccess = 4434,
  StoragePushConstant16 = 4435, StorageInputOutput16 = 4436, MultiView = 4439,
  ShaderNonUniform = 5301, RuntimeDescriptorArray = 5302, RayQueryKhr = 4472, SampledImageArrayNonUniformIndexing = 5307,
  StorageImageArrayNonUniformIndexing = 5309,
};

// Written as the operand after the target id, or after the member number for a structure member.
// Some entries need further operands, such as the number for Location or Binding; others, like
// Block and NonUniform, stand alone.
enum class Dec : std::uint32_t {
  SpecId = 1, Block = 2, ColMajor = 5, ArrayStride = 6, MatrixStride = 7, BuiltIn = 11,
  NoPerspective = 13, Flat = 14, Centroid = 16, Sample = 17, Invariant = 18, NonWritable = 24,
  NonReadable = 25, Location = 30, Index = 32, Binding = 33, DescriptorSet = 34, Offset = 35,
  NonUniform = 5300,
};

// The storage class is part of a pointer type's identity: pointers to the same type in Function
// and Private are different types, so `pointer_type` puts this value into its cache key.
enum class Sc : std::uint32_t {
  UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, Workgroup = 4, Private = 6, Function = 7,
  PushConstant = 9, Image = 11, StorageBuffer = 12,
};

// These numbers mean something only together with the id of the imported set; `ext` writes both,
// set first, after the result id of an ExtInst.
enum class Std450 : std::uint32_t {
  // Round leaves the direction of exact halves to the implementation, whereas RoundEven always
  // takes 2.5 to 2.
  Round = 1, RoundEven = 2, Trunc = 3, FAbs = 4, SAbs = 5, FSign = 6, SSign = 7, Floor = 8, Ceil = 9,
  Fract = 10, Radians = 11, Degrees = 12, Sin = 13, Cos = 14, Tan = 15, Asin = 16, Acos = 17,
  Atan = 18, Sinh = 19, Cosh = 20, Tanh = 21, Asinh = 22, Acosh = 23, Atanh = 24, Atan2 = 25,
  Pow = 26, Exp = 27, Log = 28, Exp2 = 29, Log2 = 30, Sqrt = 31, InverseSqrt = 32, Determinant = 33,
  // The prefixes F, U and S choose how the bits are compared. The image clamps depend on UMin: a
  // coordinate of -1 counts as a huge unsigned number and is limited, while SMin would let it
  // through.
  MatrixInverse = 34, ModfStruct = 36, FMin = 37, UMin = 38, SMin = 39, FMax = 40, UMax = 41,
  SMax = 42, FClamp = 43, UClamp = 44, SClamp = 45, FMix = 46, Step = 48, SmoothStep = 49, Fma = 50,
  FrexpStruct = 52, Ldexp = 53, PackSnorm4x8 = 54, PackUnorm4x8 = 55, PackSnorm2x16 = 56,
  PackUnorm2x16 = 57, PackHalf2x16 = 58, UnpackSnorm2x16 = 60, UnpackUnorm2x16 = 61,
  UnpackHalf2x16 = 62, UnpackSnorm4x8 = 63, UnpackUnorm4x8 = 64, Length = 66, Distance = 67,
  Cross = 68, Normalize = 69, FaceForward = 70, Reflect = 71, Refract = 72, FindILsb = 73,
  FindSMsb = 74, FindUMsb = 75,
};

namespace built_in {
// Operands of the BuiltIn decoration. Being plain integers, they fit into an operand list without
// the casts the enum classes need.
constexpr std::uint32_t POSITION = 0, POINT_SIZE = 1, CLIP_DISTANCE = 3, CULL_DISTANCE = 4,
                        PRIMITIVE_ID = 7, FRAG_COORD = 15, POINT_COORD = 16, FRONT_FACING = 17,
                        SAMPLE_ID = 18, SAMPLE_MASK = 20, FRAG_DEPTH = 22, NUM_WORKGROUPS = 24,
                        WORKGROUP_SIZE = 25, WORKGROUP_ID = 26, LOCAL_INVOCATION_ID = 27,
                        GLOBAL_INVOCATION_ID = 28, LOCAL_INVOCATION_INDEX = 29, SUBGROUP_SIZE = 36,
                        NUM_SUBGROUPS = 38, SUBGROUP_ID = 40, SUBGROUP_LOCAL_INVOCATION_ID = 41,
                        VERTEX_INDEX = 42, INSTANCE_INDEX = 43, BASE_VERTEX = 4424,
                        BASE_INSTANCE = 4425, DRAW_INDEX = 4426, VIEW_INDEX = 4440;
}  // namespace built_in

namespace mode {
// LOCAL_SIZE is followed by literal numbers, while LOCAL_SIZE_ID is followed by ids of constants
// and so belongs with the ExecutionModeId opcode.
constexpr std::uint32_t ORIGIN_UPPER_LEFT = 7, EARLY_FRAGMENT_TESTS = 9, DEPTH_REPLACING = 12,
                        DEPTH_GREATER = 14, DEPTH_LESS = 15, DEPTH_UNCHANGED = 16, LOCAL_SIZE = 17,
                        LOCAL_SIZE_ID = 38;
}  // namespace mode

namespace scope {
// SPIR-V takes a scope as the id of a constant, not as a literal word, so these values must go
// through something like `const_u32` before use.
constexpr std::uint32_t DEVICE = 1, WORKGROUP = 2, SUBGROUP = 3;
}  // namespace scope

namespace semantics {
// Bits to be combined: an ordering plus the kinds of memory it covers, for example 0x8 | 0x100 =
// 0x108 for workgroup memory. The result is passed as the id of a constant, like a scope.
constexpr std::uint32_t ACQUIRE_RELEASE = 0x8, UNIFORM_MEMORY = 0x40, SUBGROUP_MEMORY = 0x80,
                        WORKGROUP_MEMORY = 0x100, IMAGE_MEMORY = 0x800;
}  // namespace semantics

namespace image_operand {
// Unlike scopes, this mask is a literal word. Its operands follow in order of rising bit, so LOD |
// CONST_OFFSET is 0xA followed by the level and then the offset.
constexpr std::uint32_t BIAS = 0x1, LOD = 0x2, GRAD = 0x4, CONST_OFFSET = 0x8, SAMPLE = 0x40;
}  // namespace image_operand
// clang-format on

// Appends one instruction: the word count and opcode, then the operands.
inline void put(Words& out, Op op, std::initializer_list<std::uint32_t> operands) {
  // The extra 1 counts the header word itself. A Label (248) with one operand gives (2 << 16) |
  // 248 = 0x000200F8. The count has 16 bits, which limits an instruction to 65534 operands.
  out.push_back(static_cast<std::uint32_t>((operands.size() + 1) << 16) | static_cast<std::uint32_t>(op));
  out.insert(out.end(), operands.begin(), operands.end());
}
// For operand lists built at run time. `operands` must not be the same vector as `out`, because
// appending to `out` would change the range being copied.
inline void put(Words& out, Op op, const Words& operands) {
  out.push_back(static_cast<std::uint32_t>((operands.size() + 1) << 16) | static_cast<std::uint32_t>(op));
  out.insert(out.end(), operands.begin(), operands.end());
}

// A literal string operand: UTF-8 bytes, NUL-terminated, packed little-endian into words.
inline void put_string(Words& operands, std::string_view text) {
  // Words are appended after whatever `operands` already holds, so a caller can put an id first,
  // as `name` does with its target.
  std::uint32_t word = 0;
  std::size_t at = 0;
  for (const char c : text) {
    // The cast to unsigned char prevents sign extension: where char is signed, a byte such as 0xC3
    // would otherwise set all the higher bits of the word. The first byte lands lowest, so "abc"
    // becomes 0x00636261.
    word |= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << (8 * (at % 4));
    if (++at % 4 == 0) {
      operands.push_back(word);
      word = 0;
    }
  }
  // Pushed even when no bytes are left over: "main" fills one word, 0x6E69616D, and needs a
  // second, zero word to end it. Empty text likewise gives one zero word.
  operands.push_back(word);  // holds the terminating NUL, and padding
}

}  // namespace platform::shader::spirv::detail
