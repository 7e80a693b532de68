/*
 * Reads and writes nested, tagged chunks on a seekable stream and, on top of that, the header of a
 * wave file. Requests pass from MMIOHandle through StreamIOProc to the stream, and stream
 * exceptions come back as -1. Each handle keeps its own offset in its info record. When writing,
 * CreateChunk puts down a header, the caller adds the data and Ascend fills in the size, so inner
 * chunks must be ascended before outer ones. When reading, Descend finds a chunk and Ascend steps
 * past it.
 */
#include "audio/riff.h"

#include <cstring>

namespace audio {

namespace {

constexpr uint32_t kRIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr uint32_t kLIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr uint32_t kWAVE = mmioFOURCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr uint32_t kData = mmioFOURCC('d', 'a', 't', 'a');

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened before the shift; as an int, a value of 128 or more would run into the
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

SeekOrigin OriginOf(intptr_t o) {
  // Codes other than 0 and 1 count as End.
  return o == 0 ? SeekOrigin::Begin : o == 1 ? SeekOrigin::Current : SeekOrigin::End;
}
intptr_t OriginCode(SeekOrigin o) {
  return o == SeekOrigin::Begin ? 0 : o == SeekOrigin::Current ? 1 : 2;
}

}  // namespace

uint32_t mmioStringToFOURCC(const char* s) {
  char c[4] = {' ', ' ', ' ', ' '};
  // Short text keeps its trailing blanks, so "fmt" gives the code of 'fmt '; null gives four
  // blanks.
  for (int i = 0; i < 4 && s && s[i]; ++i) c[i] = s[i];
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

// p1/p2 by request: read/write (buffer, count), seek (offset, origin code).
int64_t StreamIOProc(MMIOInfo* info, uint32_t msg, intptr_t p1, intptr_t p2) {
  if (!info || !info->stream) return -1;
  TStream& s = *info->stream;
  try {
    switch (msg) {
      case MMIOM_OPEN:
        s.Seek(0, SeekOrigin::Begin);
        info->lDiskOffset = 0;
        return 0;
      case MMIOM_CLOSE:
        return 0;
      case MMIOM_READ: {
        // Seeking first makes the transfer start at this handle's offset even if other code has
        // moved the stream since.
        s.Seek(info->lDiskOffset, SeekOrigin::Begin);
        int64_t n = static_cast<int64_t>(s.Read(reinterpret_cast<void*>(p1), static_cast<size_t>(p2)));
        info->lDiskOffset = s.Position();
        return n;
      }
      case MMIOM_WRITE:
      case MMIOM_WRITEFLUSH: {
        s.Seek(info->lDiskOffset, SeekOrigin::Begin);
        int64_t n = static_cast<int64_t>(
            s.Write(reinterpret_cast<const void*>(p1), static_cast<size_t>(p2)));
        info->lDiskOffset = s.Position();
        return n;
      }
      case MMIOM_SEEK: {
        SeekOrigin o = OriginOf(p2);
        // A relative move counts from the handle's offset, not from where the stream happens to
        // stand.
        if (o == SeekOrigin::Current) s.Seek(info->lDiskOffset, SeekOrigin::Begin);
        info->lDiskOffset = s.Seek(p1, o);
        return info->lDiskOffset;
      }
      default:
        return 0;
    }
  } catch (...) {
    // lDiskOffset is assigned only after the stream calls succeed, so a failed request leaves it
    // at its former value.
    return -1;
  }
}

// The handle borrows the stream and never deletes it, so the stream must outlive the handle.
// Opening rewinds the stream to 0.
std::unique_ptr<MMIOHandle> OpenStreamMMIO(TStream* stream) {
  if (!stream) return nullptr;
  std::unique_ptr<MMIOHandle> h(new MMIOHandle());
  h->info_.stream = stream;
  if (StreamIOProc(&h->info_, MMIOM_OPEN, 0, 0) != 0) return nullptr;
  return h;
}

MMIOHandle::~MMIOHandle() { StreamIOProc(&info_, MMIOM_CLOSE, 0, 0); }

int64_t MMIOHandle::Read(void* buffer, int64_t count) {
  if (count < 0) return -1;
  return StreamIOProc(&info_, MMIOM_READ, reinterpret_cast<intptr_t>(buffer),
                      static_cast<intptr_t>(count));
}

int64_t MMIOHandle::Write(const void* buffer, int64_t count) {
  if (count < 0) return -1;
  return StreamIOProc(&info_, MMIOM_WRITE, reinterpret_cast<intptr_t>(buffer),
                      static_cast<intptr_t>(count));
}

int64_t MMIOHandle::Seek(int64_t offset, SeekOrigin origin) {
  return StreamIOProc(&info_, MMIOM_SEEK, static_cast<intptr_t>(offset), OriginCode(origin));
}

// Scans forward from the current position, not from the parent's start, so a chunk behind that
// position is not found. ck is both search key and result and is overwritten only on a match; a
// failed search may still have moved the position.
uint32_t MMIOHandle::Descend(MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags) {
  if (!ck) return MMIOERR_CHUNKNOTFOUND;
  // A chunk header must lie inside the parent's data.
  const int64_t end = parent ? static_cast<int64_t>(parent->dwDataOffset) + parent->cksize
                             : INT64_MAX;
  int64_t pos = Seek(0, SeekOrigin::Current);
  if (pos < 0) return MMIOERR_CANNOTSEEK;
  for (;;) {
    if (pos + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    if (Seek(pos, SeekOrigin::Begin) != pos) return MMIOERR_CANNOTSEEK;
    uint8_t hdr[12];
    if (Read(hdr, 8) != 8) return MMIOERR_CHUNKNOTFOUND;
    MMCKINFO found;
    found.ckid = Le32(hdr);
    found.cksize = Le32(hdr + 4);
    found.dwDataOffset = static_cast<uint32_t>(pos + 8);
    // These two carry a form type after the size. It counts as part of cksize, and dwDataOffset
    // points at it, not behind it.
    const bool list = found.ckid == kRIFF || found.ckid == kLIST;
    if (list) {
      if (pos + 12 > end || Read(hdr + 8, 4) != 4) return MMIOERR_CHUNKNOTFOUND;
      found.fccType = Le32(hdr + 8);
    }
    bool match;
    if (flags & MMIO_FINDCHUNK)
      match = found.ckid == ck->ckid;
    else if (flags & MMIO_FINDRIFF)
      match = found.ckid == kRIFF && found.fccType == ck->fccType;
    else if (flags & MMIO_FINDLIST)
      match = found.ckid == kLIST && found.fccType == ck->fccType;
    else
      match = true;
    if (match) {
      *ck = found;
      return 0;  // positioned after the header (and the form type)
    }
    // An odd-sized chunk is followed by a pad byte that its size does not count: data at 20 with
    // size 5 puts the next header at 26. A list that does not match is stepped over whole, without
    // a search inside it.
    pos = static_cast<int64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
  }
}

// For a dirty chunk the current position marks the end of its data. With data at 44 and the
// position at 49, the size is 5: a pad byte goes to 49, the 5 is stored at 40 and the position
// ends at 50. A chunk without the mark is only stepped over.
uint32_t MMIOHandle::Ascend(MMCKINFO* ck) {
  if (!ck) return MMIOERR_CANNOTSEEK;
  if (ck->dwFlags & MMIO_DIRTY) {
    int64_t here = Seek(0, SeekOrigin::Current);
    if (here < ck->dwDataOffset) return MMIOERR_CANNOTSEEK;
    int64_t size = here - ck->dwDataOffset;
    if (size > 0xFFFFFFFFll) return MMIOERR_CANNOTWRITE;
    bool padded = true;
    if (size & 1) {
      const uint8_t pad = 0;
      padded = Write(&pad, 1) == 1;
    }
    // The size goes in even when the pad byte could not be written (a full
    // disk): the data before it is kept and stays readable.
    uint8_t buf[4];
    PutLe32(buf, static_cast<uint32_t>(size));
    if (Seek(static_cast<int64_t>(ck->dwDataOffset) - 4, SeekOrigin::Begin) < 0 ||
        Write(buf, 4) != 4)
      return MMIOERR_CANNOTWRITE;
    ck->cksize = static_cast<uint32_t>(size);
    // With the mark gone, a second Ascend steps past the chunk instead of measuring it again from
    // a new position.
    ck->dwFlags &= ~MMIO_DIRTY;
    if (!padded) {
      // Without its pad the chunk ends where its data ends; an enclosing
      // chunk measured from here then matches what the stream holds.
      const int64_t end = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize;
      // Even a successful seek returns an error here, so the caller learns that the pad byte is
      // missing.
      return Seek(end, SeekOrigin::Begin) == end ? MMIOERR_CANNOTWRITE : MMIOERR_CANNOTSEEK;
    }
  }
  int64_t next = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
  return Seek(next, SeekOrigin::Begin) == next ? 0 : MMIOERR_CANNOTSEEK;
}

uint32_t MMIOHandle::CreateChunk(MMCKINFO* ck, uint32_t flags) {
  if (!ck) return MMIOERR_CANNOTWRITE;
  int64_t pos = Seek(0, SeekOrigin::Current);
  // Chunk offsets are 32-bit; leaving room for the longest header, 12 bytes, keeps dwDataOffset
  // below from wrapping.
  if (pos < 0 || pos + 12 > 0xFFFFFFFFll) return MMIOERR_CANNOTSEEK;
  const bool list = flags & (MMIO_CREATERIFF | MMIO_CREATELIST);
  if (flags & MMIO_CREATERIFF) ck->ckid = kRIFF;
  if (flags & MMIO_CREATELIST) ck->ckid = kLIST;
  uint8_t hdr[12];
  PutLe32(hdr, ck->ckid);
  // Whatever cksize holds goes in as a placeholder until Ascend overwrites it.
  PutLe32(hdr + 4, ck->cksize);
  PutLe32(hdr + 8, ck->fccType);
  const int64_t n = list ? 12 : 8;
  if (Write(hdr, n) != n) return MMIOERR_CANNOTWRITE;
  ck->dwDataOffset = static_cast<uint32_t>(pos + 8);
  ck->dwFlags = MMIO_DIRTY;
  return 0;
}

// Walks RIFF, then fmt, then data, each bounded by what encloses it. The outputs are cleared first
// and set only after the last check, so a false result leaves them empty or 0; each pointer may be
// null.
bool ReadWaveHeader(TStream* stream, PWaveFormat* format, uint32_t* data_size,
                    uint32_t* data_offset) {
  if (format) format->reset();
  if (data_size) *data_size = 0;
  if (data_offset) *data_offset = 0;
  int64_t stream_size;
  try {
    if (!stream || (stream_size = stream->Size()) <= 0) return false;
  } catch (...) {
    return false;
  }
  auto h = OpenStreamMMIO(stream);
  if (!h) return false;
  const int64_t noted = h->Seek(0, SeekOrigin::Current);
  auto fail = [&] {
    h->Seek(noted < 0 ? 0 : noted, SeekOrigin::Begin);
    return false;
  };
  h->Seek(0, SeekOrigin::Begin);
  // Every chunk used must end inside the stream: a size past the end is a
  // damaged file, and nothing larger than the stream is ever allocated.
  auto inside = [&](const MMCKINFO& ck, int64_t limit) {
    // Added in 64 bits, because a damaged size could wrap a 32-bit sum and appear to fit.
    return static_cast<int64_t>(ck.dwDataOffset) + ck.cksize <= limit;
  };
  MMCKINFO riff;
  riff.fccType = kWAVE;
  if (h->Descend(&riff, nullptr, MMIO_FINDRIFF) != 0 || !inside(riff, stream_size)) return fail();
  const int64_t riff_end = static_cast<int64_t>(riff.dwDataOffset) + riff.cksize;
  MMCKINFO fmt;
  fmt.ckid = kFmt;
  if (h->Descend(&fmt, &riff, MMIO_FINDCHUNK) != 0 || fmt.cksize < 14 || !inside(fmt, riff_end))
    return fail();
  auto block = std::make_unique<WaveFormatRecord>(fmt.cksize);
  if (h->Read(block->data(), fmt.cksize) != static_cast<int64_t>(fmt.cksize)) return fail();
  // The search for data starts behind fmt: chunks in between are skipped, but a data chunk placed
  // before fmt is not found.
  if (h->Ascend(&fmt) != 0) return fail();
  MMCKINFO data;
  data.ckid = kData;
  if (h->Descend(&data, &riff, MMIO_FINDCHUNK) != 0 || !inside(data, riff_end)) return fail();
  h->Seek(noted < 0 ? 0 : noted, SeekOrigin::Begin);
  if (format) *format = std::move(block);
  if (data_size) *data_size = data.cksize;
  if (data_offset) *data_offset = data.dwDataOffset;
  return true;
}

// Leaves the riff and data chunks open. The caller writes the samples through the returned handle,
// then ascends data and after it riff, which stores both sizes. With a 16-byte format record, fmt
// data starts at 20, the data header at 36 and the samples at 44.
std::unique_ptr<MMIOHandle> CreateWaveHeader(TStream* stream, const WaveFormatRecord& format,
                                             MMCKINFO* riff, MMCKINFO* data) {
  if (!riff || !data) return nullptr;
  const size_t fmt_size = format.RecordSize();
  // Checked before the stream is emptied, so an empty record leaves its contents alone.
  if (fmt_size == 0) return nullptr;
  auto h = OpenStreamMMIO(stream);
  if (!h) return nullptr;
  try {
    stream->SetSize(0);
  } catch (...) {
    return nullptr;
  }
  if (h->Seek(0, SeekOrigin::Begin) != 0) return nullptr;
  *riff = MMCKINFO{};
  riff->fccType = kWAVE;
  if (h->CreateChunk(riff, MMIO_CREATERIFF) != 0) return nullptr;
  MMCKINFO fmt;
  fmt.ckid = kFmt;
  if (h->CreateChunk(&fmt, 0) != 0) return nullptr;
  if (h->Write(format.data(), static_cast<int64_t>(fmt_size)) != static_cast<int64_t>(fmt_size))
    return nullptr;
  // Closes fmt with its size and any pad byte, so that the data header becomes its sibling inside
  // riff.
  if (h->Ascend(&fmt) != 0) return nullptr;
  *data = MMCKINFO{};
  data->ckid = kData;
  if (h->CreateChunk(data, 0) != 0) return nullptr;
  return h;
}

}  // namespace audio
