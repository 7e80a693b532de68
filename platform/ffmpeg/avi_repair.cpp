// Rebuilds the index and the header values of an unfinished AVI in place.
// The layout is the one libavformat's AVI muxer writes (the only writer of
// our recordings): 'RIFF' 'AVI ' { 'LIST' 'hdrl' { avih, 'LIST' 'strl' {
// strh, strf, indx or its JUNK reserve }..., 'LIST' 'odml' { dmlh } },
// 'LIST' 'movi' { chunks }, idx1 } then, past 1 GB, 'RIFF' 'AVIX' { 'LIST'
// 'movi' { chunks, ix## } }. While recording, the last RIFF and its movi list
// carry the size 0xFFFFFFFF and the lengths are 0 until finished, and the
// extended header is still a 'JUNK' reserve holding 'odml' 'dmlh' zeros.
//
// The repair writes the index first and closes the last RIFF list last, so a
// repair cut short (killed, the disk full) leaves an unfinished file that the
// next run repairs to the same result: it writes its index over the one the
// earlier run left behind the frames.
#include "platform/ffmpeg/avi_repair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ffmpeg/avi_key_frames.h"

namespace plat {
namespace {

constexpr uint32_t kOpen = 0xFFFFFFFFu;  // size of a list still being written

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
void PutId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool Read(int64_t at, void* buf, size_t n) const {
    return ::pread(fd_, buf, n, at) == static_cast<ssize_t>(n);
  }
  bool Write(int64_t at, const void* buf, size_t n) const {
    return ::pwrite(fd_, buf, n, at) == static_cast<ssize_t>(n);
  }
  bool Write32(int64_t at, uint32_t v) const {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return Write(at, b, 4);
  }
  bool Write(int64_t at, const std::vector<uint8_t>& b) const { return Write(at, b.data(), b.size()); }

 private:
  int fd_;
};

struct StreamHeader {
  int64_t strh = -1;        // offset of strh data
  int64_t indx = -1;        // offset of indx data (OpenDML super index)
  uint32_t indxSize = 0;
  ffmpeg::KeyFrameRule rule;  // from the strf of a video stream
  bool video = false;
};

struct Header {
  int64_t avih = -1;        // offset of avih data
  int64_t dmlh = -1;        // offset of dmlh data
  int64_t odmlReserve = -1; // offset of a 'JUNK' that holds 'odml' 'dmlh' (not yet a list)
  std::vector<StreamHeader> streams;
};

struct Entry {
  uint8_t id[4];
  int64_t offset;  // of the chunk header
  uint32_t size;
  bool marked;     // the frame's own bytes say it is a key frame
};

// The largest frame whose bytes are read for its key-frame mark; a larger
// chunk is no frame of ours and counts as not a key frame.
constexpr uint32_t kLargestMarkedFrame = 64u << 20;

// Whether a chunk of stream `s` is a key frame by its codec's own mark; a
// stream whose codec has none leaves it to the other rules.
bool MarkedKey(const Fd& f, const StreamHeader& s, int64_t offset, uint32_t size,
               std::vector<uint8_t>& buffer) {
  if (!s.video || size == 0 || size > kLargestMarkedFrame || !ffmpeg::ReadsKeyFrames(s.rule.compression))
    return false;
  buffer.resize(ffmpeg::KeyFrameBytesNeeded(s.rule, size));
  return f.Read(offset + 8, buffer.data(), buffer.size()) &&
         ffmpeg::KeyFrameIn(s.rule, buffer.data(), buffer.size());
}

bool Printable(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

int StreamOf(const uint8_t* id) {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  return (id[0] - '0') * 10 + (id[1] - '0');
}

bool ReadHeader(const Fd& f, int64_t fileSize, Header& h) {
  uint8_t c[12];
  if (!f.Read(12, c, 12) || !Is(c, "LIST") || !Is(c + 8, "hdrl")) return false;
  const int64_t end = std::min<int64_t>(20 + U32(c + 4), fileSize);
  for (int64_t at = 24; at + 8 <= end;) {
    if (!f.Read(at, c, 12)) return false;
    const uint32_t size = U32(c + 4);
    if (Is(c, "avih") && size >= 56 && at + 8 + 56 <= fileSize) h.avih = at + 8;
    if ((Is(c, "LIST") || Is(c, "JUNK")) && Is(c + 8, "odml")) {
      uint8_t d[8];
      if (f.Read(at + 12, d, 8) && Is(d, "dmlh") && U32(d + 4) >= 4 && at + 24 <= fileSize) {
        h.dmlh = at + 20;
        h.odmlReserve = Is(c, "JUNK") ? at : -1;
      }
    }
    if (Is(c, "LIST") && Is(c + 8, "strl")) {
      StreamHeader s;
      const int64_t listEnd = std::min<int64_t>(at + 8 + size, end);
      for (int64_t in = at + 12; in + 8 <= listEnd;) {
        uint8_t d[8];
        if (!f.Read(in, d, 8)) return false;
        const uint32_t n = U32(d + 4);
        // Only chunks that lie inside the file are ever written to.
        const bool inside = in + 8 + int64_t{n} <= fileSize;
        if (Is(d, "strh") && n >= 56 && inside) {
          uint8_t type[4];
          s.strh = in + 8;
          s.video = f.Read(in + 8, type, 4) && Is(type, "vids");
        } else if (Is(d, "strf") && n >= 20) {
          uint8_t bih[20];
          if (f.Read(in + 8, bih, 20)) {
            s.rule.width = static_cast<int32_t>(U32(bih + 4));
            s.rule.height = static_cast<int32_t>(U32(bih + 8));
            s.rule.compression = U32(bih + 16);
          }
        } else if (Is(d, "indx") && inside) {
          s.indx = in + 8;
          s.indxSize = n;
        }
        in += 8 + int64_t{n} + (n & 1);
      }
      h.streams.push_back(s);
    }
    at += 8 + int64_t{size} + (size & 1);
  }
  return h.avih >= 0 && !h.streams.empty() &&
         std::all_of(h.streams.begin(), h.streams.end(), [](const StreamHeader& s) { return s.strh >= 0; });
}

AviRepairReport Fail(const std::string& why) {
  AviRepairReport r;
  r.result = AviRepairResult::Failed;
  r.error = why;
  return r;
}

}  // namespace

AviRepairReport RepairUnfinishedAvi(const std::string& path) {
  AviRepairReport report;
  const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) return Fail(std::string("opening the file: ") + std::strerror(errno));
  Fd f(raw);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return report;  // not a file: NotAvi
  const int64_t fileSize = st.st_size;
  uint8_t c[12];
  if (!f.Read(0, c, 12) || !Is(c, "RIFF") || !Is(c + 8, "AVI ")) return report;
  // A recording in progress holds its file; never touch that one.
  if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) {
    report.result = errno == EWOULDBLOCK ? AviRepairResult::InUse : AviRepairResult::Failed;
    return report;
  }

  // The RIFF lists in order; the unfinished one is the last.
  int riffIndex = -1;
  int64_t riff = 0;
  for (int i = 0;; ++i) {
    if (riff + 12 > fileSize || !f.Read(riff, c, 12) || !Is(c, "RIFF")) break;
    const uint32_t size = U32(c + 4);
    if (size == kOpen || riff + 8 + int64_t{size} > fileSize) {
      riffIndex = i;
      break;
    }
    riff += 8 + int64_t{size} + (size & 1);
  }
  if (riffIndex < 0) {
    report.result = AviRepairResult::Whole;
    return report;
  }
  if (riffIndex > 0 && !Is(c + 8, "AVIX")) return Fail("an unexpected RIFF list");

  Header header;
  if (!ReadHeader(f, fileSize, header)) return Fail("the file's header is not readable");

  // The movi list of the unfinished RIFF.
  int64_t movi = -1;
  for (int64_t at = riff + 12; at + 12 <= fileSize;) {
    if (!f.Read(at, c, 12)) break;
    const uint32_t size = U32(c + 4);
    if (Is(c, "LIST") && Is(c + 8, "movi")) {
      movi = at;
      break;
    }
    if (size == kOpen) break;
    at += 8 + int64_t{size} + (size & 1);
  }
  if (movi < 0) return Fail("no movi list");
  // A movi list closed inside an open RIFF list is the trace of a repair cut
  // short; its index must then follow the frames.
  bool closedMovi = false;
  {
    uint8_t m[8];
    closedMovi = f.Read(movi, m, 8) && U32(m + 4) != kOpen && movi + 8 + int64_t{U32(m + 4)} <= fileSize;
  }

  // Every whole chunk on disk; what follows the last whole chunk is the tail.
  std::vector<Entry> entries;
  std::vector<uint8_t> frameBytes;
  int64_t at = movi + 12;
  bool earlierIndex = false;  // an index that a repair cut short left behind the frames
  while (at + 8 <= fileSize) {
    uint8_t d[8];
    if (!f.Read(at, d, 8) || !Printable(d)) break;
    if (Is(d, "idx1") || (d[0] == 'i' && d[1] == 'x' && StreamOf(d + 2) >= 0)) {
      earlierIndex = true;
      break;
    }
    const uint32_t size = U32(d + 4);
    const int64_t next = at + 8 + int64_t{size} + (size & 1);
    if (at + 8 + int64_t{size} > fileSize) break;
    if (StreamOf(d) >= 0 && StreamOf(d) < static_cast<int>(header.streams.size())) {
      Entry e;
      std::memcpy(e.id, d, 4);
      e.offset = at;
      e.size = size;
      e.marked = MarkedKey(f, header.streams[static_cast<size_t>(StreamOf(d))], at, size, frameBytes);
      entries.push_back(e);
    }
    at = std::min(next, fileSize);
  }
  // The tail (a frame cut off, or nothing) becomes a JUNK chunk of the bytes
  // that are there; an odd end gets its pad byte. Nothing is cut.
  if (closedMovi && !earlierIndex) return Fail("the movi list is closed but its RIFF list is not");
  int64_t end = at;
  if (fileSize - at > int64_t{0xFFFFFFF0}) return Fail("gigabytes of unreadable data after the frames");
  // The index goes where an earlier run put it (the same entries, so the same
  // bytes); otherwise behind the last whole chunk.
  if (fileSize > at && !earlierIndex) {
    const int64_t tail = fileSize - at;
    const uint32_t junk = static_cast<uint32_t>(std::max<int64_t>(tail, 8) - 8);
    std::vector<uint8_t> h;
    PutId(h, "JUNK");
    Put32(h, junk);
    if (!f.Write(at, h)) return Fail(std::string("writing: ") + std::strerror(errno));
    end = at + 8 + junk;
  }
  if (end & 1) {
    const uint8_t zero = 0;
    if (!f.Write(end, &zero, 1)) return Fail(std::string("writing: ") + std::strerror(errno));
    ++end;
  }

  // Counts per stream in this RIFF, and the largest chunk.
  const size_t streams = header.streams.size();
  std::vector<uint32_t> counts(streams, 0), largest(streams, 0);
  for (const Entry& e : entries) {
    const size_t s = static_cast<size_t>(StreamOf(e.id));
    ++counts[s];
    largest[s] = std::max(largest[s], e.size);
  }
  // A key frame is what the writer would have flagged: every chunk of a
  // sound stream or of an intra-only codec, a frame its codec marks as one,
  // and a stream's first frame (the one sure mark of a codec we can't read).
  auto key = [&](const Entry& e, bool firstOfStream) {
    const StreamHeader& s = header.streams[static_cast<size_t>(StreamOf(e.id))];
    return e.size > 0 &&
           (firstOfStream || !s.video || ffmpeg::IntraOnlyCodec(s.rule.compression) || e.marked);
  };
  size_t video = 0;
  while (video < streams && !header.streams[video].video) ++video;
  if (video == streams) video = 0;

  std::vector<uint8_t> index;
  int64_t riffEnd = 0;
  if (riffIndex == 0) {
    // idx1: offsets from the 'movi' identifier.
    PutId(index, "idx1");
    Put32(index, static_cast<uint32_t>(16 * entries.size()));
    std::vector<bool> seen(streams, false);
    for (const Entry& e : entries) {
      const size_t s = static_cast<size_t>(StreamOf(e.id));
      const bool first = !seen[s] && e.size > 0;
      if (first) seen[s] = true;
      index.insert(index.end(), e.id, e.id + 4);
      Put32(index, key(e, first) ? 0x10u : 0u);
      Put32(index, static_cast<uint32_t>(e.offset - (movi + 8)));
      Put32(index, e.size);
    }
    if (!f.Write(end, index)) return Fail(std::string("writing the index: ") + std::strerror(errno));
    riffEnd = end + static_cast<int64_t>(index.size());
    if (riffEnd - 8 > int64_t{0xFFFFFFFE}) return Fail("the file is too large for one RIFF list");
    if (!f.Write32(movi + 4, static_cast<uint32_t>(end - (movi + 8)))) return Fail("writing the header");
    for (size_t s = 0; s < streams; ++s) {
      const StreamHeader& sh = header.streams[s];
      uint8_t old[4];
      f.Read(sh.strh + 36, old, 4);
      if (!f.Write32(sh.strh + 32, counts[s]) ||
          (largest[s] > U32(old) && !f.Write32(sh.strh + 36, largest[s])))
        return Fail("writing the header");
    }
    if (!f.Write32(header.avih + 16, counts[video])) return Fail("writing the header");
    report.frames = counts[video];
  } else {
    // One standard index (ix##) per stream at the end of the movi list, each
    // entered in its stream's super index; the totals go into dmlh.
    int64_t pos = end;
    uint64_t totalVideo = 0;
    for (size_t s = 0; s < streams; ++s) {
      const StreamHeader& sh = header.streams[s];
      if (sh.indx < 0 || sh.indxSize < 24) return Fail("no OpenDML index in the header");
      uint8_t ih[24];
      if (!f.Read(sh.indx, ih, 24)) return Fail("reading the OpenDML index");
      const uint32_t capacity = (sh.indxSize - 24) / 16;
      // The entries of the finished RIFF lists; one that points into the
      // unfinished list is an earlier run's, and its slot is taken again.
      uint32_t inUse = 0;
      uint64_t before = 0;
      for (; inUse < U32(ih + 4) && inUse < capacity; ++inUse) {
        uint8_t e[16];
        if (!f.Read(sh.indx + 24 + 16 * int64_t{inUse}, e, 16)) return Fail("reading the OpenDML index");
        if (static_cast<int64_t>(U32(e) | (uint64_t{U32(e + 4)} << 32)) >= riff) break;
        before += U32(e + 12);
      }
      if (s == video) totalVideo = before + counts[s];
      // The stream's length is its positions in every RIFF list.
      if (!f.Write32(sh.strh + 32, static_cast<uint32_t>(before + counts[s])))
        return Fail("writing the header");
      if (counts[s] == 0) continue;
      if (inUse >= capacity) return Fail("the OpenDML index is full");
      std::vector<uint8_t> ix;
      const char tag[4] = {'i', 'x', static_cast<char>('0' + s / 10), static_cast<char>('0' + s % 10)};
      ix.insert(ix.end(), tag, tag + 4);
      Put32(ix, 24 + 8 * counts[s]);
      Put16(ix, 2);
      ix.push_back(0);  // bIndexSubType
      ix.push_back(1);  // AVI_INDEX_OF_CHUNKS
      Put32(ix, counts[s]);
      const Entry* firstEntry = nullptr;
      for (const Entry& e : entries)
        if (static_cast<size_t>(StreamOf(e.id)) == s) {
          firstEntry = &e;
          break;
        }
      ix.insert(ix.end(), firstEntry->id, firstEntry->id + 4);
      const int64_t base = movi + 8;
      Put64(ix, static_cast<uint64_t>(base));
      Put32(ix, 0);
      bool first = true;
      for (const Entry& e : entries) {
        if (static_cast<size_t>(StreamOf(e.id)) != s) continue;
        const bool k = key(e, first && e.size > 0);
        if (e.size > 0) first = false;
        Put32(ix, static_cast<uint32_t>(e.offset + 8 - base));
        Put32(ix, e.size | (k ? 0u : 0x80000000u));
      }
      if (!f.Write(pos, ix)) return Fail(std::string("writing the index: ") + std::strerror(errno));
      std::vector<uint8_t> entry;
      Put64(entry, static_cast<uint64_t>(pos));
      Put32(entry, static_cast<uint32_t>(ix.size()));
      Put32(entry, counts[s]);
      if (!f.Write(sh.indx + 24 + 16 * int64_t{inUse}, entry) || !f.Write32(sh.indx + 4, inUse + 1))
        return Fail("writing the OpenDML index");
      pos += static_cast<int64_t>(ix.size());
    }
    riffEnd = pos;
    if (riffEnd - riff - 8 > int64_t{0xFFFFFFFE}) return Fail("the last RIFF list is too large");
    // The extended header as a finished file has it: the reserve becomes the
    // 'odml' list and its dmlh holds the total frames of the file.
    if (header.dmlh >= 0 && !f.Write32(header.dmlh, static_cast<uint32_t>(totalVideo)))
      return Fail("writing the header");
    if (header.odmlReserve >= 0 && !f.Write(header.odmlReserve, "LIST", 4)) return Fail("writing the header");
    if (!f.Write32(movi + 4, static_cast<uint32_t>(pos - (movi + 8))) ||
        !f.Write32(riff + 4, static_cast<uint32_t>(riffEnd - riff - 8)))
      return Fail("writing the header");
    report.frames = static_cast<int64_t>(totalVideo);
  }
  if (riffIndex == 0 && !f.Write32(4, static_cast<uint32_t>(riffEnd - 8))) return Fail("writing the header");
  if (::fdatasync(f.get()) != 0 && errno != EINVAL) return Fail(std::string("syncing: ") + std::strerror(errno));
  report.result = AviRepairResult::Repaired;
  return report;
}

}  // namespace plat
