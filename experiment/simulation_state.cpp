// SPDX-License-Identifier: MIT
#include "experiment/simulation_state.hpp"

#include <cmath>
#include <optional>
#include <cstring>
#include <stdexcept>

#include "experiment/description_json.hpp"
#include "experiment/game_description.hpp"
#include "experiment/run.hpp"
#include "experiment/run_description.hpp"
#include "programs/catalog.hpp"

namespace lattice::experiment {
namespace {

// Saves a simulation between sweeps as bytes and brings it back so that it carries on exactly. A
// state is one line of JSON, the random source's ring, the lattice codes and a SHA-256 of
// everything before it. StateOf takes the snapshot and StateBytes writes it; StateOfBytes checks
// and reads it, and SimulationOf builds a running simulation from the result. Writer and reader
// share the byte helpers and must agree on field names, parameter order and sizes, so a change to
// one side needs the same change to the other.
constexpr std::size_t ringBytes = std::size_t(RandomSource::ringSize) * 4;
constexpr std::size_t digestBytes = 32;
// Where the first line must end: a game's header holds its object and a
// value for each of up to 64 payoff entries named after its strategies, so
// it may be as long as a description. The bound keeps the search short in
// a file that is no state at all.
constexpr std::size_t longestHeader = largestDescriptionBytes;

// One constant for each round of Compress, used in this order. Changing any of them changes the
// digests, and states already written would then be refused as damaged.
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. n must be from 1 to 31, since 0 would shift by the full 32 bits, which is
// undefined; the calls here use 2 to 25.
std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one block of exactly 64 bytes into the running hash h, which carries the result from block
// to block. All sums are meant to wrap at 32 bits, hence the unsigned types.
void Compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (int t = 0; t < 16; ++t) {
    // The first byte is the highest, whatever the machine's own order: 61 62 63 80 reads as
    // 0x61626380.
    w[std::size_t(t)] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
                        std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
  }
  // Each further word is made from words 2, 7, 15 and 16 places back, so the table has to be
  // filled in rising order.
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t t1 =
        k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[t] + w[t];
    const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from the last variable to the first, so that each takes its neighbour's old
    // value before that is overwritten.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// Appends the lowest byte first, on any machine: 0x01020304 becomes 04 03 02 01. GetUint32 is its
// inverse.
void PutUint32(std::string& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out += char(std::uint8_t(v >> (8 * b)));
}
std::uint32_t GetUint32(const char* p) {
  std::uint32_t v = 0;
  // Starts from the highest byte, which is stored last. The cast to an unsigned byte stops a char
  // above 127 from being sign-extended over the bits already read.
  for (int b = 3; b >= 0; --b) v = v << 8 | std::uint8_t(p[b]);
  return v;
}

// Bytes a site: one while every code fits in one.
int SiteBytes(const Runnable& program) { return program.StrategyCount() <= 256 ? 1 : 2; }

// ReadHeader checks the number of members for each kind, so a member added here is refused on
// reading until the count there changes too.
Json StartRuleValue(const StartRule& rule) {
  Json value = Json::object();
  switch (rule.kind) {
    case StartRule::Kind::own:
      value["kind"] = "own";
      break;
    case StartRule::Kind::all:
      value["kind"] = "all";
      value["code"] = rule.code;
      break;
    case StartRule::Kind::random:
      value["kind"] = "random";
      value["fraction"] = rule.fraction;
      break;
    case StartRule::Kind::pattern:
      // A shape or a file, made again from its text.
      value["kind"] = "pattern";
      value["text"] = rule.pattern->Text();
      break;
  }
  return value;
}

// A whole number from `least` to `most` (neither below 0) in
// `header[key]`, or nothing.
template <class T>
std::optional<T> Whole(const Json& header, const char* key, T least, T most) {
  const auto it = header.find(key);
  // The parser keeps every number without a sign as unsigned.
  if (it == header.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->template get<std::uint64_t>();
  // Compared in 64 bits before narrowing, so that 4294967346 is refused as a side instead of
  // wrapping to 50 in an int.
  if (v < std::uint64_t(least) || v > std::uint64_t(most)) return std::nullopt;
  return T(v);
}

std::string Field(const char* key, const std::string& what) {
  return std::string("a state's ") + key + " must be " + what;
}

// The header's program or game, or why it names neither.
std::string ReadRunnable(const Json& header, Runnable& runnable) {
  const auto game = header.find("game");
  const auto program = header.find("program");
  if (game != header.end()) {
    if (program != header.end()) return "a state names a program or holds a game, not both";
    auto read = GameOfValue(*game);
    if (auto* problems = std::get_if<Problems>(&read)) {
      return "the state's " + problems->front().field + ": " + problems->front().problem;
    }
    auto entry = programs::GameEntry::Make(std::get<Game>(read));
    if (auto* problems = std::get_if<Problems>(&entry)) {
      return "the state's " + problems->front().field + ": " + problems->front().problem;
    }
    runnable = Runnable(std::make_shared<const programs::GameEntry>(std::get<programs::GameEntry>(std::move(entry))));
    return {};
  }
  if (program == header.end() || !program->is_string()) return Field("program", "a program's name");
  const ProgramEntry* entry = programs::FindProgram(program->get<std::string>());
  if (entry == nullptr) {
    return "the state's program '" + program->get<std::string>() + "' is not one of " +
           std::string(programs::ProgramNames());
  }
  runnable = *entry;
  return {};
}

// The header's fields into `state`, or the first that is wrong. The
// format and both versions have been checked.
std::string ReadHeader(const Json& header, SimulationState& state) {
  // The program has to be known first: the side, the parameter names, the value checks and the
  // codes of the start rule below are all judged against it.
  if (std::string problem = ReadRunnable(header, state.program); !problem.empty()) return problem;
  const Runnable& p = state.program;
  const std::string name(p.Name());
  const auto side = Whole<int>(header, "L", smallestSide, largestSide);
  if (!side) return Field("L", "a side from " + std::to_string(smallestSide) + " to " + std::to_string(largestSide));
  if (std::string problem = p.SideProblem(*side); !problem.empty()) return "the state's L: " + problem;
  state.side = *side;
  const auto values = header.find("values");
  const std::span<const ParameterInfo> parameters = p.Parameters();
  // Equal counts here, together with the name check for each position in the loop, prove that
  // every parameter is given once and that k stays within the parameters.
  if (values == header.end() || !values->is_object() || values->size() != parameters.size()) {
    return Field("values", "an object with one value for each of " + name + "'s parameters");
  }
  // The object's members in the order they were written: the parameters'.
  std::size_t k = 0;
  for (const auto& [key, value] : values->items()) {
    const std::string expected(parameters[k].name);
    if (key != expected) return "the state's values are not " + name + "'s (" + key + " where " + expected + " was due)";
    if (!value.is_number()) return "the state's value of " + key + " is not a number";
    const double number = value.get<double>();
    if (const auto problem = CheckParameterValue(p, key, number)) {
      return "the state's value of " + key + ": " + problem->problem;
    }
    state.values[k++] = number;
  }
  // Each value has passed alone; this looks at them together. Only the leading entries are handed
  // over, since the array can be longer than this program's parameter list.
  if (const Problems problems = p.ValueProblems(std::span<const double>(state.values).first(parameters.size()));
      !problems.empty()) {
    return "the state's " + problems.front().field + ": " + problems.front().problem;
  }
  const auto seed = Whole<std::int32_t>(header, "seed", 1, largestSeed);
  if (!seed) return Field("seed", "a whole number from 1 to " + std::to_string(largestSeed));
  state.seed = *seed;
  const auto rule = header.find("start_rule");
  const std::string ruleForm = "{\"kind\": \"own\"}, {\"kind\": \"all\", \"code\": C}, {\"kind\": \"random\", \"fraction\": F} or {\"kind\": \"pattern\", \"text\": T}";
  if (rule == header.end() || !rule->is_object() || !rule->contains("kind") || !(*rule)["kind"].is_string()) {
    return Field("start_rule", ruleForm);
  }
  const std::string kind = (*rule)["kind"].get<std::string>();
  // The size tests in these branches refuse stray members, so a rule holding "own" and a code
  // falls through to the message at the end.
  if (kind == "own" && rule->size() == 1) {
    state.startRule = {};
  } else if (kind == "all" && rule->size() == 2) {
    const auto code = Whole<int>(*rule, "code", 0, p.StrategyCount() - 1);
    if (!code) return Field("start_rule's code", "a code of " + name + ", 0 to " + std::to_string(p.StrategyCount() - 1));
    state.startRule = {StartRule::Kind::all, *code, 0};
  } else if (kind == "random" && rule->size() == 2 && rule->contains("fraction") && (*rule)["fraction"].is_number() &&
             (*rule)["fraction"].get<double>() >= 0 && (*rule)["fraction"].get<double>() <= 1) {
    state.startRule = {StartRule::Kind::random, 0, (*rule)["fraction"].get<double>()};
  } else if (kind == "pattern" && rule->size() == 2 && rule->contains("text") && (*rule)["text"].is_string()) {
    auto made = StartRuleOf(p, (*rule)["text"].get<std::string>());
    if (auto* problem = std::get_if<std::string>(&made)) return Field("start_rule", *problem);
    // StartRuleOf also understands texts such as "all:0", which have their own kind in the header,
    // so a pattern that turns out to be one of those is refused.
    if (std::get<StartRule>(made).kind != StartRule::Kind::pattern) return Field("start_rule", ruleForm);
    state.startRule = std::get<StartRule>(made);
  } else {
    return Field("start_rule", ruleForm);
  }
  const auto start = Whole<std::int64_t>(header, "start", 0, mostStarts);
  if (!start) return Field("start", "a count of Starts from 0 to " + std::to_string(mostStarts));
  const auto sweep = Whole<std::int64_t>(header, "sweep", 0, passLimit);
  if (!sweep) return Field("sweep", "a count of sweeps from 0 to " + std::to_string(passLimit));
  // No layout exists before the first Start, so a sweep count there would contradict itself.
  // StateOf writes 0 in that case.
  if (*start == 0 && *sweep != 0) return "a state before its first Start has made no sweeps (its sweep is not 0)";
  state.start = *start;
  state.sweep = *sweep;
  // The whole unsigned range is allowed, so only a missing key, a sign or a number that is not
  // whole can fail.
  const auto draws = Whole<std::uint64_t>(header, "draws", 0, UINT64_MAX);
  if (!draws) return Field("draws", "a whole number of draws");
  state.draws = *draws;
  const auto updates = Whole<std::uint64_t>(header, "updates", 0, UINT64_MAX);
  if (!updates) return Field("updates", "a whole number of updates");
  state.updates = *updates;
  return {};
}

}  // namespace

std::string HexOf(const std::array<std::uint8_t, 32>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The high half of the byte comes first: 0xaf gives "af".
  for (std::uint8_t b : digest) hex += {digits[b >> 4], digits[b & 15]};
  return hex;
}

// Hashes the full 64-byte blocks in place, then a padded copy of what is left. For 200 bytes that
// is three blocks, 192 bytes, and a tail of 8.
std::array<std::uint8_t, 32> Sha256Of(std::string_view bytes) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t whole = bytes.size() / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) Compress(h, data + at);
  // The tail, the 0x80 byte, zeros and the length in bits: one block or two.
  std::array<std::uint8_t, 128> tail{};
  const std::size_t rest = bytes.size() - whole;
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (rest > 0) std::memcpy(tail.data(), data + whole, rest);
  tail[rest] = 0x80;
  // Padding needs 9 bytes, the 0x80 and the 8 of the length. A rest of 55 just fills one block,
  // while 56 needs a second.
  const std::size_t blocks = rest < 56 ? 1 : 2;
  const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
  // Written backwards from the end of the last block, so the length stands with its highest byte
  // first.
  for (int b = 0; b < 8; ++b) tail[blocks * 64 - 1 - std::size_t(b)] = std::uint8_t(bits >> (8 * b));
  for (std::size_t b = 0; b < blocks; ++b) Compress(h, tail.data() + 64 * b);
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t b = 0; b < 4; ++b) digest[4 * k + b] = std::uint8_t(h[k] >> (24 - 8 * b));
  }
  return digest;
}

// Takes a snapshot by copying, so the simulation can go on afterwards. The counts of Starts and
// sweeps come from the caller, the rest of the position from the simulation itself.
SimulationState StateOf(const Simulation& simulation, const Runnable& program, const ParameterValues& values,
                        std::int64_t start, std::int64_t sweep) {
  SimulationState state;
  state.program = program;
  state.side = simulation.LatticeSide();
  state.values = values;
  state.seed = simulation.Seed();
  state.startRule = simulation.StartRuleInForce();
  state.start = start;
  state.sweep = start == 0 ? 0 : sweep;
  state.updates = simulation.UpdateCount();
  state.draws = simulation.DrawsMade();
  state.ring = simulation.Random().RandomTable();
  const std::size_t sites = std::size_t(state.side) * std::size_t(state.side);
  state.codes.assign(simulation.CodeData(), simulation.CodeData() + sites);
  return state;
}

// Writes the layout that StateOfBytes reads. The codes follow the ring directly with no length
// field, because the reader works out their number from L and the strategy count.
std::string StateBytes(const SimulationState& state) {
  const Runnable& program = state.program;
  Json header = Json::object();
  header["format"] = stateFormat;
  header["format_version"] = stateVersion;
  header["engine_version"] = engineVersion;
  if (const programs::GameEntry* game = program.GameOf()) {
    header["game"] = GameValue(game->GetGame());
  } else {
    header["program"] = std::string(program.Name());
  }
  header["L"] = state.side;
  Json values = Json::object();
  const std::span<const ParameterInfo> parameters = program.Parameters();
  // Written in the program's parameter order, which ReadHeader demands when it reads them back.
  for (std::size_t k = 0; k < parameters.size(); ++k) values[std::string(parameters[k].name)] = state.values[k];
  header["values"] = values;
  header["seed"] = state.seed;
  header["start_rule"] = StartRuleValue(state.startRule);
  header["start"] = state.start;
  header["sweep"] = state.sweep;
  header["draws"] = state.draws;
  header["updates"] = state.updates;
  // Dumped without indentation, and JSON escapes a line break inside a string, so the first
  // newline in the bytes is the end of the header.
  std::string bytes = header.dump() + "\n";
  const int siteBytes = SiteBytes(program);
  bytes.reserve(bytes.size() + ringBytes + state.codes.size() * std::size_t(siteBytes) + digestBytes);
  // The cast keeps the bit pattern of a negative entry, and the reader casts it back.
  for (std::int32_t v : state.ring) PutUint32(bytes, std::uint32_t(v));
  for (std::int16_t code : state.codes) {
    bytes += char(std::uint8_t(code));
    if (siteBytes == 2) bytes += char(std::uint8_t(std::uint16_t(code) >> 8));
  }
  // Must come after everything else is appended, since the digest covers the header, ring and
  // codes alike.
  const auto digest = Sha256Of(bytes);
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return bytes;
}

// Returns the state or the first reason to refuse it. The digest is judged first, then format,
// format version and engine version, then the fields, the length and finally each code, so that
// the message names the most basic trouble.
std::variant<SimulationState, std::string> StateOfBytes(std::string_view bytes) {
  const std::string notState = "not a lattice-games state (its first line is not a state's header)";
  const std::size_t newline = bytes.substr(0, longestHeader).find('\n');
  Json header;
  // Read as every JSON here is: a key given twice is refused, not resolved.
  if (newline != std::string_view::npos) {
    auto parsed = ParseJson(std::string(bytes.substr(0, newline)));
    if (auto* value = std::get_if<Json>(&parsed)) header = std::move(*value);
  }
  // A missing newline or a failed parse leaves the header null, which is not an object, so both
  // cases end up here as false.
  const bool parsed = header.is_object();
  const bool ours = parsed && header.contains("format") && header["format"] == stateFormat;
  // The size test guards the subtraction, which would wrap for input shorter than a digest.
  const bool intact = bytes.size() >= digestBytes && [&] {
    const auto digest = Sha256Of(bytes.substr(0, bytes.size() - digestBytes));
    return std::memcmp(digest.data(), bytes.data() + bytes.size() - digestBytes, digestBytes) == 0;
  }();

  // The length the header implies, where it names a program and a side.
  std::size_t expected = 0;
  if (ours) {
    SimulationState probe;
    // Read into a throwaway state merely to learn the length. It stays 0 when the header cannot be
    // read, and then no claim of truncation is made.
    if (ReadHeader(header, probe).empty()) {
      expected = newline + 1 + ringBytes + std::size_t(probe.side) * std::size_t(probe.side) *
                                               std::size_t(SiteBytes(probe.program)) + digestBytes;
    }
  }
  if (!intact) {
    if (parsed && header.contains("format") && header["format"].is_string() && !ours) {
      return "a " + header["format"].get<std::string>() + " file, not a lattice-games state";
    }
    if (!ours) return notState;
    // Too few bytes for the header's own lattice means the file was cut short. With the right
    // length or more, the content must have changed, so it is called damaged.
    if (expected != 0 && bytes.size() < expected) {
      return "truncated: " + std::to_string(bytes.size()) + " bytes of the state's " + std::to_string(expected);
    }
    return "damaged: its SHA-256 does not match its content";
  }
  if (!parsed || !header.contains("format") || !header["format"].is_string()) return notState;
  if (!ours) return "a " + header["format"].get<std::string>() + " file, not a lattice-games state";
  if (!header.contains("format_version") || header["format_version"] != stateVersion) {
    // A missing version prints as null, and one of the wrong type prints as it was written.
    return "a lattice-games state of format version " + header.value("format_version", Json()).dump() +
           "; this engine reads version " + std::to_string(stateVersion);
  }
  if (!header.contains("engine_version") || header["engine_version"] != engineVersion) {
    return "a state of engine version " + header.value("engine_version", Json()).dump() + "; this engine is version " +
           std::to_string(engineVersion) + ", whose sweeps would not carry it on exactly";
  }
  SimulationState state;
  if (auto problem = ReadHeader(header, state); !problem.empty()) return problem;
  // The same header was read with success above, so the expected length is set by now. This
  // equality is what keeps the unchecked pointer reads below inside the buffer.
  if (bytes.size() != expected) {
    return "a state of " + std::to_string(state.side) + " x " + std::to_string(state.side) + " sites is " +
           std::to_string(expected) + " bytes long, not " + std::to_string(bytes.size());
  }
  const char* at = bytes.data() + newline + 1;
  for (std::size_t k = 0; k < state.ring.size(); ++k, at += 4) state.ring[k] = std::int32_t(GetUint32(at));
  const int siteBytes = SiteBytes(state.program);
  state.codes.resize(std::size_t(state.side) * std::size_t(state.side));
  for (std::size_t k = 0; k < state.codes.size(); ++k, at += siteBytes) {
    // The low byte comes first: 2C 01 is 44 + 256 = 300.
    const int code = siteBytes == 1 ? std::uint8_t(at[0]) : std::uint8_t(at[0]) | std::uint8_t(at[1]) << 8;
    // A matching digest shows that the bytes are unchanged, not that the codes belong to this
    // program, so each is still compared with its strategies.
    if (code >= state.program.StrategyCount()) {
      // Sites are stored row by row: with side 100, index 205 is site (2, 5).
      return "site (" + std::to_string(k / std::size_t(state.side)) + ", " + std::to_string(k % std::size_t(state.side)) +
             ") holds code " + std::to_string(code) + "; " + std::string(state.program.Name()) + " has codes 0 to " +
             std::to_string(state.program.StrategyCount() - 1);
    }
    state.codes[k] = std::int16_t(code);
  }
  return state;
}

// Describes how the simulation was set up, not where it stands: the lattice, ring and counts are
// left behind. Every parameter gets a single value, so the grid has one point.
RunDescription SetupDescriptionOf(const SimulationState& state, std::int64_t sweeps) {
  RunDescription d;
  if (const programs::GameEntry* game = state.program.GameOf()) {
    d.game = game->GetGame();
  } else {
    d.program = std::string(state.program.Name());
  }
  d.parameters.push_back(ParameterSetting::Value("L", state.side));
  const auto parameters = state.program.Parameters();
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    d.parameters.push_back(ParameterSetting::Value(std::string(parameters[k].name), state.values[k]));
  }
  d.seed = state.seed;
  switch (state.startRule.kind) {
    case StartRule::Kind::own:
      d.start = "own";
      break;
    case StartRule::Kind::all:
      // Given by code, which StartRuleOf accepts as well as a name.
      d.start = "all:" + std::to_string(state.startRule.code);
      break;
    case StartRule::Kind::random:
      d.start = "random:" + DecimalOf(state.startRule.fraction);
      break;
    case StartRule::Kind::pattern:
      d.start = state.startRule.pattern->Text();
      break;
  }
  // The caller's number, not the sweep the state had reached.
  d.sweeps = sweeps;
  return d;
}

// Builds a new simulation with the state's settings and then puts its position back. The counts of
// Starts and sweeps are not passed on, so the caller has to keep them from the state.
std::unique_ptr<Simulation> SimulationOf(const SimulationState& state, Host& host, int latticeThreads) {
  RunSettings settings;
  settings.values = state.values;
  settings.side = state.side;
  auto simulation = state.program.Create(host, settings);
  simulation->SetSeed(state.seed);
  simulation->SetStartRule(state.startRule);
  simulation->SetLatticeThreads(latticeThreads);
  // Before the first Start there is no lattice to put back, and the seed and start rule set above
  // are enough.
  if (state.start > 0) {
    auto random = std::make_unique<RandomSource>();
    // The ring alone is not the full position of the random source, so the number of draws made
    // goes with it. This source is destroyed at the end of the block, so Restore has to take what
    // it needs during the call.
    random->Restore(state.ring, state.draws);
    simulation->Restore(*random, state.codes, state.updates);
  }
  return simulation;
}

}  // namespace lattice::experiment
