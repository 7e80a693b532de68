#!/usr/bin/env python3
"""Draws the skin pictures of the program with ImageMagick.

Run from anywhere: `python3 resources/tools/make_pictures.py [--sheet OUT.png]`.
It rewrites resources/pictures/bmp/*.bmp (whole 24-bit BMP files),
resources/pictures/jpg/*.jpg, resources/help/banner.png,
resources/cursor/arrow.png and resources/resources.qrc (the help pages
themselves are written by hand). With --sheet it also renders a contact sheet of
every picture (for looking at them; not part of the program).

Needs ImageMagick 6 or 7 and the font WenQuanYi Micro Hei (fonts-wqy-microhei).
Everything is drawn at its final size, never scaled, so text stays crisp.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)  # resources/
BMP_DIR = os.path.join(ROOT, "pictures", "bmp")
JPG_DIR = os.path.join(ROOT, "pictures", "jpg")
HELP_DIR = os.path.join(ROOT, "help")
CURSOR_DIR = os.path.join(ROOT, "cursor")

# Palette: the window background and one blue accent; red only for stopping.
BG = "#F5FAFE"
CARD = "#FFFFFF"
BORDER = "#C9DCEF"
TEXT = "#22384F"
MUTED = "#5E7893"
ACCENT = "#2B7BE4"
ACCENT_DARK = "#1E63C4"
ACCENT_SOFT = "#E2EEFC"
RED = "#E0464B"
RED_SOFT = "#FCE6E7"
GREEN = "#2E9E6A"
GREEN_SOFT = "#E1F4EA"


def find_tool(*names):
    for n in names:
        p = shutil.which(n)
        if p:
            return p
    sys.exit("make_pictures: ImageMagick not found (%s)" % ", ".join(names))


def find_font():
    try:
        out = subprocess.run(["fc-match", "-f", "%{file}", "WenQuanYi Micro Hei"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if out and "wqy" in out.lower():
            return out
    except (OSError, subprocess.CalledProcessError):
        pass
    sys.exit("make_pictures: font WenQuanYi Micro Hei not found (install fonts-wqy-microhei)")


# convert-im6.q16 first: on some machines `convert` on PATH is a wrapper.
CONVERT = os.environ.get("IM_CONVERT") or find_tool("convert-im6.q16", "magick", "convert")
MONTAGE = os.environ.get("IM_MONTAGE") or find_tool("montage-im6.q16", "montage")
FONT = find_font()


def run(args):
    subprocess.run([CONVERT] + args, check=True)


def text(x, y, s, size, color, gravity="NorthWest", weight=0.0):
    """Arguments that draw text s with its box's gravity corner at (x, y).

    weight > 0 thickens the strokes a little (the font has no bold face)."""
    stroke = ["-stroke", color, "-strokewidth", str(weight)] if weight > 0 else ["-stroke", "none"]
    return ["-font", FONT, "-pointsize", str(size), "-fill", color] + stroke + [
        "-gravity", gravity, "-annotate", "+%d+%d" % (x, y), s, "-gravity", "NorthWest",
        "-stroke", "none"]


def draw(*prims, fill="none", stroke="none", width=1.0):
    return ["-fill", fill, "-stroke", stroke, "-strokewidth", str(width),
            "-draw", " ".join(prims)]


def save_bmp(args, name):
    """Whole 24-bit BMP (BMP3, no alpha, no colour table)."""
    out = os.path.join(BMP_DIR, name + ".bmp")
    run(args + ["-alpha", "off", "-type", "TrueColor", "-define", "bmp:format=bmp3",
                "-compress", "None", "BMP3:" + out])


def save_jpg(args, name, quality=92):
    out = os.path.join(JPG_DIR, name + ".jpg")
    run(args + ["-alpha", "off", "-sampling-factor", "1x1", "-quality", str(quality),
                "-strip", "JPEG:" + out])


# ---------------------------------------------------------------- icon glyphs
# Each takes the top-left corner (x, y) of a 20x20 box and a colour.

def icon_monitor(x, y, c):
    return (draw("roundrectangle %g,%g %g,%g 2,2" % (x + 1.5, y + 3.5, x + 18.5, y + 14.5),
                 stroke=c, width=1.6)
            + draw("line %g,%g %g,%g" % (x + 10, y + 15, x + 10, y + 17.5), stroke=c, width=1.6)
            + draw("line %g,%g %g,%g" % (x + 6, y + 18, x + 14, y + 18), stroke=c, width=1.6)
            + draw("circle %g,%g %g,%g" % (x + 10, y + 9, x + 12.3, y + 9), fill=c))


def icon_area(x, y, c):
    # A dashed selection rectangle with solid corners.
    a = []
    for (x0, y0, x1, y1) in [(2, 3, 18, 3), (2, 16, 18, 16)]:
        a += ["-fill", "none", "-stroke", c, "-strokewidth", "1.4",
              "-draw", "stroke-dasharray 2.5 2 line %g,%g %g,%g" % (x + x0, y + y0 + .5, x + x1, y + y1 + .5)]
    for (x0, y0, x1, y1) in [(2, 3, 2, 16), (18, 3, 18, 16)]:
        a += ["-fill", "none", "-stroke", c, "-strokewidth", "1.4",
              "-draw", "stroke-dasharray 2.5 2 line %g,%g %g,%g" % (x + x0 + .5, y + y0, x + x1 + .5, y + y1)]
    for (cx, cy) in [(2, 3), (18, 3), (2, 16), (18, 16)]:
        a += draw("rectangle %g,%g %g,%g" % (x + cx - 1, y + cy - 1, x + cx + 2, y + cy + 2), fill=c)
    a += draw("circle %g,%g %g,%g" % (x + 10.5, y + 10, x + 13, y + 10), fill=c)
    return a


def icon_grid(x, y, c):
    a = []
    for (dx, dy) in [(2, 2), (11, 2), (2, 11), (11, 11)]:
        a += draw("roundrectangle %g,%g %g,%g 1.5,1.5" % (x + dx + .5, y + dy + .5, x + dx + 6.5, y + dy + 6.5),
                  stroke=c, width=1.5)
    return a


def icon_help(x, y, c):
    return (draw("circle %g,%g %g,%g" % (x + 10, y + 10, x + 10, y + 1.5), stroke=c, width=1.6)
            + text(x + 6.6, y + 1.5, "?", 14, c, weight=0.5))


def icon_info(x, y, c):
    return (draw("circle %g,%g %g,%g" % (x + 10, y + 10, x + 10, y + 1.5), stroke=c, width=1.6)
            + draw("circle %g,%g %g,%g" % (x + 10, y + 6, x + 11.2, y + 6), fill=c)
            + draw("roundrectangle %g,%g %g,%g 0.8,0.8" % (x + 9, y + 8.5, x + 11, y + 14.5), fill=c))


def icon_power(x, y, c):
    return (["-fill", "none", "-stroke", c, "-strokewidth", "1.7",
             "-draw", "arc %g,%g %g,%g 300,240" % (x + 3, y + 3.5, x + 17, y + 17.5)]
            + draw("line %g,%g %g,%g" % (x + 10, y + 1.5, x + 10, y + 9.5), stroke=c, width=1.8))


def icon_play(x, y, c):
    return (draw("circle %g,%g %g,%g" % (x + 10, y + 10, x + 10, y + 1.5), stroke=c, width=1.6)
            + draw("polygon %g,%g %g,%g %g,%g" % (x + 8, y + 6, x + 14.5, y + 10, x + 8, y + 14), fill=c))


def icon_stop(x, y, c):
    return (draw("circle %g,%g %g,%g" % (x + 10, y + 10, x + 10, y + 1.5), stroke=c, width=1.6)
            + draw("roundrectangle %g,%g %g,%g 1,1" % (x + 6.5, y + 6.5, x + 13.5, y + 13.5), fill=c))


def icon_folder(x, y, c):
    return draw("path 'M %g,%g L %g,%g L %g,%g L %g,%g L %g,%g L %g,%g Z'" % (
        x + 1.5, y + 4.5, x + 7.5, y + 4.5, x + 9.5, y + 6.5, x + 18.5, y + 6.5,
        x + 18.5, y + 16.5, x + 1.5, y + 16.5), stroke=c, width=1.5) + draw(
        "line %g,%g %g,%g" % (x + 2, y + 9, x + 18, y + 9), stroke=c, width=1.2)


def icon_folder_open(x, y, c):
    return icon_folder(x, y, c) + draw("polygon %g,%g %g,%g %g,%g" % (
        x + 11, y + 11, x + 15, y + 13, x + 11, y + 15), fill=c)


def icon_folder_pick(x, y, c):
    return icon_folder(x, y, c) + draw("circle %g,%g %g,%g" % (x + 7, y + 12.8, x + 8.2, y + 12.8), fill=c) + draw(
        "circle %g,%g %g,%g" % (x + 10, y + 12.8, x + 11.2, y + 12.8), fill=c) + draw(
        "circle %g,%g %g,%g" % (x + 13, y + 12.8, x + 14.2, y + 12.8), fill=c)


def icon_folder_plus(x, y, c):
    return icon_folder(x, y, c) + draw("line %g,%g %g,%g" % (x + 10, y + 10.5, x + 10, y + 15), stroke=c, width=1.6) + draw(
        "line %g,%g %g,%g" % (x + 7.7, y + 12.8, x + 12.3, y + 12.8), stroke=c, width=1.6)


def icon_tick(x, y, c):
    return draw("polyline %g,%g %g,%g %g,%g" % (x + 4, y + 10.5, x + 8.5, y + 14.5, x + 16, y + 6), stroke=c, width=2.2)


def icon_cross(x, y, c):
    return (draw("line %g,%g %g,%g" % (x + 5, y + 5, x + 15, y + 15), stroke=c, width=2)
            + draw("line %g,%g %g,%g" % (x + 15, y + 5, x + 5, y + 15), stroke=c, width=2))


def icon_reset(x, y, c):
    return (["-fill", "none", "-stroke", c, "-strokewidth", "1.7",
             "-draw", "arc %g,%g %g,%g 200,100" % (x + 3, y + 3, x + 17, y + 17)]
            + draw("polygon %g,%g %g,%g %g,%g" % (x + 1.5, y + 6, x + 7.5, y + 6.5, x + 3.5, y + 11.5), fill=c))


# ---------------------------------------------------------------- buttons

def text_width(s, size):
    """Width in pixels of s drawn in the font at size."""
    out = subprocess.run([CONVERT, "-font", FONT, "-pointsize", str(size), "label:" + s,
                          "-format", "%w", "info:"], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def button(name, w, h, label, icon=None, style="normal", size=13, align="center"):
    """A flat rounded button on the window background.

    style: "primary" (blue, white text), "danger" (red, white text) or
    "normal" (white card, blue icon tile)."""
    fills = {"primary": (ACCENT, ACCENT_DARK, "#FFFFFF", "#FFFFFF"),
             "danger": (RED, "#C23237", "#FFFFFF", "#FFFFFF"),
             "normal": (CARD, BORDER, TEXT, ACCENT),
             "normal-red": (CARD, BORDER, TEXT, RED),
             "normal-green": (CARD, BORDER, TEXT, GREEN)}
    fill, stroke, fg, ic = fills[style]
    a = ["-size", "%dx%d" % (w, h), "xc:" + BG]
    a += draw("roundrectangle 0.5,0.5 %g,%g 5,5" % (w - 1.5, h - 1.5), fill=fill, stroke=stroke)
    if icon is None:
        a += text(0, 0, label, size, fg, gravity="Center")
    else:
        iy = (h - 20) // 2
        ix = 8
        if style.startswith("normal") and h >= 34:  # a soft tile only where there is room
            soft = {"normal": ACCENT_SOFT, "normal-red": RED_SOFT, "normal-green": GREEN_SOFT}[style]
            a += draw("roundrectangle %g,%g %g,%g 4,4" % (ix - 3, iy - 3, ix + 22, iy + 22), fill=soft)
        a += icon(ix, iy, ic)
        tx = ix + 28
        if align == "center":  # centre the label in the room right of the icon
            tx += max(0, (w - tx - 6 - text_width(label, size)) // 2)
        a += text(tx, 0, label, size, fg, gravity="West")
    save_bmp(a, name)


def tick_box(name, checked):
    a = ["-size", "16x16", "xc:" + BG]
    if checked:
        a += draw("roundrectangle 0.5,0.5 14.5,14.5 3,3", fill=ACCENT, stroke=ACCENT_DARK)
        a += draw("polyline 3.5,8 6.5,11 12,4.8", stroke="#FFFFFF", width=2)
    else:
        a += draw("roundrectangle 0.5,0.5 14.5,14.5 3,3", fill="#FFFFFF", stroke="#9DB8D3")
    save_bmp(a, name)


# The area window's settings picture. The four edits sit over its white
# boxes; AREASET_BOXES gives each box (x, y, width, height) in picture pixels.
AREASET_SIZE = (240, 144)
AREASET_BOXES = {"left": (10, 58, 100, 24), "width": (130, 58, 100, 24),
                 "top": (10, 110, 100, 24), "height": (130, 110, 100, 24)}


def areaset():
    w, h = AREASET_SIZE
    a = ["-size", "%dx%d" % (w, h), "xc:" + BG]
    a += draw("roundrectangle 0.5,0.5 %g,%g 6,6" % (w - 1.5, h - 1.5), fill=CARD, stroke=BORDER)
    a += icon_area(10, 8, ACCENT)
    a += text(36, 8, "录像区域设置", 15, TEXT, weight=0.4)
    a += draw("line 10,36.5 %g,36.5" % (w - 10), stroke="#E3ECF5")
    labels = {"left": "左上角坐标x", "width": "宽度", "top": "左上角坐标y", "height": "高度"}
    for key, (x, y, bw, bh) in AREASET_BOXES.items():
        a += text(x, y - 18, labels[key], 12, MUTED)
        a += draw("roundrectangle %g,%g %g,%g 4,4" % (x + .5, y + .5, x + bw - .5, y + bh - .5),
                  fill="#FFFFFF", stroke="#9DB8D3")
    save_bmp(a, "areaset")


# ---------------------------------------------------------------- skin strips

def strips():
    # Top: a 3-pixel accent bar over a soft fade into the window colour.
    save_bmp(["-size", "256x3", "gradient:%s-%s" % (ACCENT, ACCENT),
              "-size", "256x12", "gradient:#E4F0FC-" + BG, "-append"], "skintop")
    # Bottom: a hairline, then a pale band.
    save_bmp(["-size", "256x1", "xc:#D3E3F3", "-size", "256x10", "gradient:#EEF5FC-#E6F0FA", "-append"],
             "skinbottom")
    # Sides: 6 pixels, a hairline on the outer edge fading inwards.
    save_bmp(["-size", "256x6", "gradient:#CFE1F3-" + BG, "-rotate", "-90", "+repage"], "skinleft")
    save_bmp(["-size", "256x6", "gradient:#CFE1F3-" + BG, "-rotate", "90", "+repage"], "skinright")


# ---------------------------------------------------------------- banners

def logo(x, y, s, ring="#FFFFFF", dot=RED):
    """The program's mark: a rounded screen with a recording dot, s pixels wide."""
    h = s * 0.72
    return (draw("roundrectangle %g,%g %g,%g %g,%g" % (x, y, x + s, y + h, s * .14, s * .14),
                 fill="none", stroke=ring, width=max(1.5, s / 16))
            + draw("line %g,%g %g,%g" % (x + s * .3, y + h + s * .14, x + s * .7, y + h + s * .14),
                   stroke=ring, width=max(1.5, s / 16))
            + draw("circle %g,%g %g,%g" % (x + s / 2, y + h / 2, x + s / 2 + s * .16, y + h / 2), fill=dot))


def topavert():
    w, h = 1920, 62
    # One blue ramp over the first half, then a gentle one: no seam anywhere,
    # and a clipped or extended strip still looks finished.
    a = ["-size", "%dx%d" % (h, 960), "gradient:#2A78E0-#5FB0F2", "-rotate", "-90", "+repage",
         "(", "-size", "%dx%d" % (h, w - 960), "gradient:#5FB0F2-#78BFF4", "-rotate", "-90", "+repage", ")",
         "+append"]
    # Soft decorative circles.
    for cx, cy, r, op in [(760, 8, 70, .10), (860, 60, 46, .08), (1020, 20, 90, .07), (1400, 70, 120, .06)]:
        a += ["-fill", "rgba(255,255,255,%g)" % op, "-stroke", "none",
              "-draw", "circle %d,%d %d,%d" % (cx, cy, cx + r, cy)]
    a += draw("roundrectangle 18,11 58,51 9,9", fill="rgba(255,255,255,0.18)")
    a += logo(24, 19, 28)
    title = "Quillo屏幕录像助手"
    a += text(72, 9, title, 24, "#FFFFFF", weight=0.6)
    # The subtitle's small letters are painted by the main window at the
    # screen's pixel density (app/banner.cpp): in the JPEG they came out soft.
    px = 72 + text_width(title, 24) + 12
    a += draw("roundrectangle %d,15 %d,35 10,10" % (px, px + 44), fill="rgba(255,255,255,0.22)")
    a += text(px + 8, 16, "v2.3", 13, "#FFFFFF")
    save_jpg(a, "topavert")


def helpdoc():
    """The about window's picture (388x281): product, version line, contacts."""
    w, h = 388, 281
    a = ["-size", "%dx%d" % (w, h), "xc:" + BG]
    a += ["(", "-size", "%dx%d" % (104, w), "gradient:#2A78E0-#5FB0F2", "-rotate", "-90", "+repage", ")",
          "-geometry", "+0+0", "-composite"]
    for cx, cy, r, op in [(330, 10, 60, .10), (380, 100, 44, .08), (250, 96, 30, .07)]:
        a += ["-fill", "rgba(255,255,255,%g)" % op, "-stroke", "none",
              "-draw", "circle %d,%d %d,%d" % (cx, cy, cx + r, cy)]
    a += draw("roundrectangle 22,26 74,78 12,12", fill="rgba(255,255,255,0.18)")
    a += logo(30, 36, 36)
    a += text(88, 28, "Quillo屏幕录像助手", 22, "#FFFFFF", weight=0.5)
    a += text(90, 60, "简单好用的桌面屏幕录像工具", 13, "#EAF4FF")
    # Version line: the window writes the number to the right of "版本".
    a += text(24, 122, "版本", 13, MUTED)
    a += text(24, 148, "录制全屏或任意区域，可同时录制声音；", 13, TEXT)
    a += text(24, 170, "录像保存为 AVI 文件，可分解为 BMP 图片。", 13, TEXT)
    a += draw("line 24,198.5 364,198.5", stroke="#D8E5F2")
    a += text(24, 208, "主页：", 12, MUTED)
    a += text(62, 208, "quillo.example.org", 12, ACCENT)
    a += text(24, 228, "反馈：", 12, MUTED)
    a += text(62, 228, "support@quillo.example.org", 12, ACCENT)
    a += text(24, 256, "绿色版 · 解压即用，设置保存在程序文件夹", 11, MUTED)
    save_jpg(a, "helpdoc", quality=94)


def help_banner():
    """Banner at the top of the help pages (PNG, shown by the help browser).

    Made at the size the page shows it (520x61): the browser scales pictures
    without smoothing, and a larger picture shrunk broke the subtitle's strokes."""
    w, h = 520, 61
    a = ["-size", "%dx%d" % (h, w), "gradient:#2A78E0-#5FB0F2", "-rotate", "-90", "+repage"]
    for cx, cy, r, op in [(433, 4, 50, .10), (498, 58, 36, .08)]:
        a += ["-fill", "rgba(255,255,255,%g)" % op, "-stroke", "none",
              "-draw", "circle %d,%d %d,%d" % (cx, cy, cx + r, cy)]
    a += draw("roundrectangle 14,11 52,49 9,9", fill="rgba(255,255,255,0.18)")
    a += logo(20, 19, 26)
    a += text(64, 7, "帮助文档", 20, "#FFFFFF", weight=0.5)
    a += text(65, 35, "Quillo屏幕录像助手 2.3 使用指南", 13, "#EAF4FF")
    out = os.path.join(HELP_DIR, "banner.png")
    subprocess.run([CONVERT] + a + ["-alpha", "off", "-strip", "PNG24:" + out], check=True)


# ---------------------------------------------------------------- cursor

ARROW = [  # the classic arrow; B black outline, W white fill; tip at (0, 0)
    "B",
    "BB",
    "BWB",
    "BWWB",
    "BWWWB",
    "BWWWWB",
    "BWWWWWB",
    "BWWWWWWB",
    "BWWWWWWWB",
    "BWWWWWWWWB",
    "BWWWWWWWWWB",
    "BWWWWWWBBBBB",
    "BWWWBWWB",
    "BWWBBWWB",
    "BWB  BWWB",
    "BB   BWWB",
    "B     BWWB",
    "      BWWB",
    "       BWWB",
    "       BWWB",
    "        BB",
]


def png_rgba(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw += bytes(pixel(x, y))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def arrow():
    def pixel(x, y):
        c = ARROW[y][x] if y < len(ARROW) and x < len(ARROW[y]) else " "
        return {"B": (0, 0, 0, 255), "W": (255, 255, 255, 255)}.get(c, (0, 0, 0, 0))
    png_rgba(os.path.join(CURSOR_DIR, "arrow.png"), 32, 32, pixel)


# ---------------------------------------------------------------- all

def make_all():
    for d in (BMP_DIR, JPG_DIR, HELP_DIR, CURSOR_DIR):
        os.makedirs(d, exist_ok=True)
    # The main window's command column (129 pixels wide).
    col = dict(w=120, h=36, align="left")  # labels line up down the column
    button("fs", label="全屏屏幕录像", icon=icon_monitor, style="primary", **col)
    button("areascreencut", label="屏幕局部录像", icon=icon_area, style="primary", **col)
    button("replay", label="播放录像", icon=icon_play, style="normal-green", **col)
    button("stoprec", label="停止录像", icon=icon_stop, style="normal-red", **col)
    button("BtnOtherFun", label="其他功能", icon=icon_grid, **col)
    button("BtnHelp", label="帮助文档", icon=icon_help, **col)
    button("BtnAbout", label="关于...", icon=icon_info, **col)
    button("BtnExit", label="退出", icon=icon_power, style="normal-red", **col)
    tick_box("checked", True)
    tick_box("notchecked", False)
    # The folder bar.
    button("opendir", 104, 28, "打开文件夹", icon_folder_open, size=12)
    button("choosedir", 104, 28, "选择文件夹", icon_folder_pick, size=12)
    # Dialogs.
    button("confirm", 84, 30, "确定", icon_tick, "primary")
    button("cancel", 84, 30, "取消", icon_cross)
    button("newdir", 112, 30, "新建文件夹", icon_folder_plus)
    button("default", 104, 30, "恢复默认", icon_reset)
    button("close", 84, 30, "关闭", icon_cross)
    areaset()
    # The area recording's tool window (client 167 wide).
    button("toolstop", 140, 44, "停止录像", icon_stop, "danger", size=15)
    strips()
    topavert()
    helpdoc()
    help_banner()
    arrow()


def write_qrc():
    """resources.qrc: one prefix per type, every file under its own name."""
    def entries(folder, ext):
        d = os.path.join(ROOT, folder)
        return ['    <file alias="%s">%s/%s</file>' % (f, folder, f)
                for f in sorted(os.listdir(d), key=str.lower) if f.endswith(ext)]
    lines = ['<!DOCTYPE RCC>', '<!-- Written by tools/make_pictures.py; re-run it rather than editing. -->',
             '<RCC version="1.0">',
             '  <!-- Skin pictures of type "bmp": whole 24-bit BMP files. -->', '  <qresource prefix="/bmp">']
    lines += entries("pictures/bmp", ".bmp")
    lines += ['  </qresource>',
              '  <!-- Skin pictures of type "jpg"; "about" is the about window\'s picture, the same file as "helpdoc". -->',
              '  <qresource prefix="/jpg">']
    lines += entries("pictures/jpg", ".jpg")
    lines += ['    <file alias="about.jpg">pictures/jpg/helpdoc.jpg</file>', '  </qresource>',
              '  <!-- The silent recorder\'s standard arrow: 32x32 with alpha, hotspot (0, 0). -->',
              '  <qresource prefix="/cursor">']
    lines += entries("cursor", ".png")
    lines += ['  </qresource>', '  <!-- Help pages and their pictures; pages link to each other by relative names. -->',
              '  <qresource prefix="/help">']
    lines += entries("help", ".html") + entries("help", ".png")
    lines += ['  </qresource>', '</RCC>', '']
    with open(os.path.join(ROOT, "resources.qrc"), "w") as f:
        f.write("\n".join(lines))


def contact_sheet(out):
    files = []
    for d, ext in ((BMP_DIR, ".bmp"), (JPG_DIR, ".jpg"), (CURSOR_DIR, ".png"), (HELP_DIR, ".png")):
        files += sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(ext))
    with tempfile.TemporaryDirectory() as tmp:
        args = []
        for f in files:
            # Show small pictures 1:1 and shrink only the wide banner.
            base = os.path.splitext(os.path.basename(f))[0]
            if base in ("topavert",):
                t = os.path.join(tmp, base + "_crop.png")
                run([f, "-crop", "760x62+0+0", "+repage", t])
                args.append(t)
            else:
                args.append(f)
        subprocess.run([MONTAGE, "-background", BG, "-font", FONT, "-pointsize", "11",
                        "-label", "%t %wx%h"] + args + ["-tile", "4x", "-geometry", "+14+10", out],
                       check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sheet", help="also write a contact sheet PNG here")
    args = ap.parse_args()
    make_all()
    write_qrc()
    if args.sheet:
        contact_sheet(args.sheet)


if __name__ == "__main__":
    main()
