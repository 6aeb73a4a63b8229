"""The instrument tile icons: neon-tube line drawings on transparency.

Each icon is drawn as SVG paths on a 64-unit grid and rasterised by
rsvg-convert to a 64x64 RGBA PNG, and to a 128x128 one beside it that the
editor draws from when it is zoomed to 150 % or more.  A tube is three strokes of the same
path: a wide blurred one for the glow, the coloured tube, and a pale core,
so the icons read on the player's dark tiles.
"""
import os
import subprocess

SIZE = 64
# Larger renderings of the same drawings: icon_x_64.png gets icon_x_128.png.
LARGE_SIZES = (128,)

# name -> (tube colour, pale core colour, drawing: list of path data)
ICONS = {}
# Drawings made upright and shown tilted: name -> SVG transform.
TILT = {"icon_wooden_recorder_64": "rotate(-38 32 32)"}


def icon(name, colour, core):
    def register(draw):
        ICONS[name] = (colour, core, draw)
        return draw
    return register


@icon("icon_cloister_bagpipe_64", "#ff4fd8", "#ffe3f8")
def bagpipe():
    return [
        # the bag
        "M20 30 C14 36 15 48 25 51 C35 54 46 50 47 42 C48 34 41 27 33 27 "
        "C27 27 23 27 20 30 Z",
        # three drones over the shoulder, with their ferrules
        "M27 28 L16 6", "M13.5 7.5 L18.5 4.5",
        "M33 27 L29 4", "M26.5 4.5 L31.5 3.5",
        "M39 29 L45 9", "M42.5 8 L47.5 9.5",
        # blowpipe to the player's mouth
        "M22 32 L8 24", "M6.5 22.5 L9.5 25.5",
        # chanter with finger holes
        "M40 48 L52 61", "M44.2 53.7 L44.6 54.2", "M47.2 57 L47.6 57.4",
    ]


@icon("icon_wooden_recorder_64", "#ffae3d", "#fff0d6")
def recorder():
    # Drawn upright, then tilted by TILT below.
    return [
        # beak, head joint with its window, body, flared foot
        "M29.5 3 L34.5 3 L36 12 L28 12 Z",
        "M28 12 L36 12 L36 22 L28 22 Z", "M30 15.5 L34 15.5 L34 18 L30 18 Z",
        "M28.8 22 L28.8 50 M35.2 22 L35.2 50",
        "M28.8 50 L35.2 50 M28.8 50 L26.5 60 L37.5 60 L35.2 50",
        # finger holes
        "M32 26.6 L32 27", "M32 31.6 L32 32", "M32 36.6 L32 37",
        "M32 41.6 L32 42", "M32 46.6 L32 47",
    ]


@icon("icon_celtic_harp_64", "#39e6ff", "#e0fbff")
def harp():
    return [
        # curved neck (harmonic curve) from the pillar to the soundbox top
        "M13 12 C21 5 29 15 37 12 C43 10 47 6 52 7",
        # forepillar, bowed outwards, meeting the soundbox at the foot
        "M13 12 C8 26 10 46 17 59",
        # soundbox, slanting down from the neck's end to the foot
        "M52 7 L55 11 L21 59 L17 59 L50 10 Z",
        # strings from the neck down to the soundbox
        "M19 9 L19 53", "M25 9.5 L25 44.5", "M31 12.2 L31 36",
        "M37 12 L37 27.5", "M43 9.2 L43 19",
    ]


@icon("icon_cloister_lute_64", "#ffcf40", "#fff6d8")
def lute():
    return [
        # pear-shaped bowl, neck and the pegbox bent back
        "M24 58 C12 54 10 40 16 33 C21 27 29 25 35 30 C42 36 40 53 24 58 Z",
        "M30 27.5 L45 12.5", "M34.5 31.5 L48.5 16.5",
        "M45 12.5 L48.5 16.5 L58 13 L52 6 Z",
        # rose and bridge
        "M29 40 m-4.5 0 a4.5 4.5 0 1 0 9 0 a4.5 4.5 0 1 0 -9 0",
        "M18 48 L26 53",
        # strings
        "M22 50.5 L46.6 14.6", "M25 52.5 L47.4 15.4",
    ]


@icon("icon_gothic_pipe_64", "#b77dff", "#f0e4ff")
def organ_pipe():
    return [
        # pointed gothic arch framing the pipes
        "M6 60 L6 26 C6 14 20 6 32 3 C44 6 58 14 58 26 L58 60",
        # three flue pipes: body, mouth, conical foot
        "M27 14 L37 14 L37 44 L27 44 Z", "M27 44 L32 56 L37 44",
        "M29.5 36 L34.5 36 L32 32 Z",
        "M14 24 L22 24 L22 48 L14 48 Z", "M14 48 L18 57 L22 48",
        "M16 41 L20 41 L18 38 Z",
        "M42 24 L50 24 L50 48 L42 48 Z", "M42 48 L46 57 L50 48",
        "M44 41 L48 41 L46 38 Z",
    ]


@icon("icon_cloister_brass_64", "#ffd54a", "#fffbe0")
def brass():
    return [
        # coiled tube, two turns
        "M26 38 m-16 0 a16 16 0 1 0 32 0 a16 16 0 1 0 -32 0",
        "M26 38 m-9 0 a9 9 0 1 0 18 0 a9 9 0 1 0 -18 0",
        # lead pipe to the mouthpiece
        "M17 38 C15 28 10 24 5 21", "M3.5 18.5 L6.5 23.5",
        # flaring bell and its mouth
        "M38 27 C44 22 47 17 48 9", "M41 33 C48 31 54 27 60 20",
        "M54 14.5 m-6.5 -5.5 a9 3.6 40 1 0 12.5 11 a9 3.6 40 1 0 -12.5 -11",
        # valves
        "M22 22 L22 15", "M26.5 22 L26.5 15", "M31 22 L31 15",
    ]


@icon("icon_hooded_monk_64", "#7dffb5", "#e6fff1")
def monk():
    return [
        # hood rising to a point, falling to the shoulders
        "M32 4 C22 8 16 18 17 30 C17 36 14 40 10 44 C8 50 8 56 9 60",
        "M32 4 C42 8 48 18 47 30 C47 36 50 40 54 44 C56 50 56 56 55 60",
        # opening of the hood, face in shadow
        "M32 14 C25 16 23 24 24 31 C25 38 29 42 32 42 C35 42 39 38 40 31 "
        "C41 24 39 16 32 14 Z",
        # eyes closed in chant, and the habit's folds
        "M27.5 27 C28.5 28 29.5 28 30.5 27", "M33.5 27 C34.5 28 35.5 28 36.5 27",
        "M30.5 35.5 C31.5 36.4 32.5 36.4 33.5 35.5",
        "M22 48 C26 52 28 56 28 60", "M42 48 C38 52 36 56 36 60",
    ]


@icon("icon_electric_piano_64", "#ff9a5c", "#ffeadf")
def electric_piano():
    return [
        # the case's lid, sloping back over the harp of tines, and the case
        "M5 30 L11 17 L53 17 L59 30",
        "M5 30 L59 30 L59 40 L5 40 Z",
        # a row of tines under the lid
        "M17 21 L17 26", "M23 21 L23 27", "M29 21 L29 26", "M35 21 L35 27",
        "M41 21 L41 26", "M47 21 L47 27",
        # the keys' front edge, split into white keys, with the black keys above it
        "M8 36 L56 36", "M16 36 L16 40", "M24 36 L24 40", "M32 36 L32 40",
        "M40 36 L40 40", "M48 36 L48 40",
        "M12 33 L12 34", "M20 33 L20 34", "M36 33 L36 34", "M44 33 L44 34",
        "M52 33 L52 34",
        # splayed legs and the sustain pedal on its rod
        "M10 40 L7 60", "M54 40 L57 60",
        "M32 40 L32 54", "M26 57 L38 57",
    ]


def tube(colour, core, paths, transform=""):
    """One neon tube along the paths: glow, tube and core strokes."""
    d = " ".join(paths)
    return f"""<g fill="none" stroke-linecap="round" stroke-linejoin="round" transform="{transform}">
<path d="{d}" stroke="{colour}" stroke-width="4.2" stroke-opacity="0.75" filter="url(#glow)"/>
<path d="{d}" stroke="{colour}" stroke-width="2.2"/>
<path d="{d}" stroke="{core}" stroke-width="0.9" stroke-opacity="0.9"/>
</g>"""


def svg(body):
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
<defs><filter id="glow" x="-25%" y="-25%" width="150%" height="150%">
<feGaussianBlur stdDeviation="1.8"/></filter></defs>
{body}</svg>
"""


def make(out_dir, work_dir):
    """Write every icon's SVG to work_dir and its PNGs, 64 px and larger, to out_dir."""
    made = []
    for name, (colour, core, draw) in ICONS.items():
        source = os.path.join(work_dir, name + ".svg")
        with open(source, "w") as f:
            f.write(svg(tube(colour, core, draw(), TILT.get(name, ""))))
        base = name[:-len(f"_{SIZE}")]
        for size in (SIZE,) + LARGE_SIZES:
            target = os.path.join(out_dir, f"{base}_{size}.png")
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size),
                            "-f", "png", "-o", target, source], check=True)
            made.append(target)
    return made


# The application's own icon for desktop menus: the hooded monk under the
# organ's gothic arch, on a dark tile like the player's, so it reads on light
# and dark panels alike.  Installed into the hicolor theme as SVG and PNGs.
APP_ICON_NAME = "org.quince_lantern.cloister"
APP_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def app_icon_svg():
    arch_colour, arch_core, organ_paths = ICONS["icon_gothic_pipe_64"]
    monk_colour, monk_core, monk_paths = ICONS["icon_hooded_monk_64"]
    arch = organ_paths()[0]
    return svg('<rect x="1" y="1" width="62" height="62" rx="11" fill="#120d1f"/>\n'
               + tube(arch_colour, arch_core, [arch], "translate(32 32) scale(0.86) translate(-32 -32)")
               + "\n"
               + tube(monk_colour, monk_core, monk_paths(),
                      "translate(32 59) scale(0.6) translate(-32 -60)")
               + "\n")


def make_app_icon(theme_dir):
    """Write the icon into theme_dir (a hicolor tree): scalable SVG plus PNGs."""
    scalable = os.path.join(theme_dir, "scalable", "apps", APP_ICON_NAME + ".svg")
    os.makedirs(os.path.dirname(scalable), exist_ok=True)
    with open(scalable, "w") as f:
        f.write(app_icon_svg())
    made = [scalable]
    for size in APP_ICON_SIZES:
        target = os.path.join(theme_dir, f"{size}x{size}", "apps", APP_ICON_NAME + ".png")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size),
                        "-f", "png", "-o", target, scalable], check=True)
        made.append(target)
    return made
