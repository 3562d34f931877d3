"""The installer screen of the real program as a user sees it: the terms with a
white scroll thumb, the Agree button fading in, and after Agree the Install
button over a ring that turns clockwise only while the mouse is on the button.
Each state is saved as a screenshot for a person to look at."""

import os
import sys
import time

from PIL import Image, ImageChops, ImageStat

import harness
from harness import (AGREE_BOX, BACKGROUND, SCREEN_CENTRE as CENTRE, Program, Results, VirtualDisplay,
                     masked_pixels)

program = os.path.abspath(sys.argv[1])
resources = os.path.join(os.path.dirname(__file__), "..", "..", "resources")
results = Results("screen")
shots = harness.artifacts_dir("screen")
runtime = harness.private_runtime_dir()

# Client-area coordinates of the 500 x 350 screen.
AGREE_BELOW_RING = (AGREE_BOX[0], 315, AGREE_BOX[2], AGREE_BOX[3])
SCROLL_STRIP = (488, 0, 500, 300)                   # right of the 480-pixel label: the bar alone
TERMS_SIDES = [(0, 0, 105, 300), (395, 0, 488, 300)]  # wide of the ring and the button
LOGO_RADII = (93, 99)                               # the logo's outer circle, 250 pixels across
NEUTRAL = (480, 330)                                # no child here in any state
AGREE_SECONDS = 125 * 0.033
DEGREES_PER_SECOND = 3.6 / 0.033
PERIOD = 72                                         # "INSTALL" five times round the ring


def white(p):
    return min(p[:3]) >= 240


RING_MASK = harness.annulus_mask(harness.RING_RADII)
LOGO_MASK = harness.annulus_mask(LOGO_RADII)
ring_picture = Image.open(os.path.join(resources, "installskinner.png")).convert("RGBA")


def ring_at(degrees):
    """The ring turned clockwise by degrees over the background, as grey levels."""
    image = Image.new("RGBA", (500, 350), BACKGROUND + (255,))
    image.alpha_composite(ring_picture.rotate(-degrees, Image.BICUBIC, center=CENTRE))
    return image.convert("L")


EXPECTED_RINGS = [(degrees / 2, ring_at(degrees / 2)) for degrees in range(2 * PERIOD)]


def ring_angle(image):
    """The ring's clockwise angle modulo one period of its lettering, and how
    far (mean grey level) the best match is from the screenshot."""
    grey = image.convert("L")
    return min(((ImageStat.Stat(ImageChops.difference(grey, expected), RING_MASK).mean[0], degrees)
                for degrees, expected in EXPECTED_RINGS))[::-1]


def save(image, name):
    image.save(os.path.join(shots, name + ".png"))


def agree_brightness(image):
    return max(min(p[:3]) for p in image.crop(AGREE_BOX).getdata())


def exercise(display, window, started, shown):
    display.move_mouse(window, *NEUTRAL)

    # --- terms: the view with its white thumb at the top, Agree not yet seen
    early = time.monotonic() - started
    terms = display.client_image(window)
    save(terms, "1-terms")
    thumb = [y for y in range(300) if sum(white(terms.getpixel((x, y))) for x in range(*SCROLL_STRIP[::2])) >= 3]
    results.check("the terms' scroll bar has a white thumb at the top",
                  thumb and thumb[0] <= 3 and 40 <= len(thumb) <= 110 and thumb[-1] - thumb[0] == len(thumb) - 1,
                  f"white rows {thumb[0]}..{thumb[-1]}" if thumb else "no white rows")
    text = sum(harness.count_pixels(terms, lambda p: min(p[:3]) >= 200, side) for side in TERMS_SIDES)
    results.check("the terms text is shown", text > 200, f"{text} light pixels beside the ring's place")
    brightest = agree_brightness(terms)
    results.check("Agree is not yet seen", brightest < 200,
                  f"{early:.2f} s after start its brightest pixel has {brightest}")

    # --- the Agree button fades in to full opacity after about 4.1 s
    levels = []

    def agree_opaque(image):
        levels.append(agree_brightness(image))
        return harness.agree_is_opaque(image)

    agreeable, opaque_at = display.wait_for_client_image(window, agree_opaque, AGREE_SECONDS + 4)
    save(agreeable, "2-agree-visible")
    results.check("Agree fades in, brightening with time", levels == sorted(levels) and levels[0] < levels[-1],
                  f"brightest pixel over time {levels}")
    results.check("Agree is fully opaque (white outline) about 4.1 s after start",
                  opaque_at and opaque_at - started >= AGREE_SECONDS - 0.05
                  and opaque_at - shown <= 1.3 * AGREE_SECONDS,
                  f"first seen {opaque_at - started:.2f} s after start, {opaque_at - shown:.2f} s after the "
                  f"window appeared" if opaque_at else "never")

    # --- Agree: the terms go, the Install button and the upright ring come
    display.click(window, (AGREE_BOX[0] + AGREE_BOX[2]) // 2, (AGREE_BOX[1] + AGREE_BOX[3]) // 2)
    display.move_mouse(window, *NEUTRAL)
    time.sleep(0.3)
    ready = display.client_image(window)
    save(ready, "3-ready")
    leftover = [harness.count_pixels(ready, lambda p: p[:3] != BACKGROUND, box) for box in TERMS_SIDES + [SCROLL_STRIP]]
    results.check("after Agree the terms and their scroll bar are gone", not any(leftover),
                  f"pixels off the background beside the ring: {leftover}")
    results.check("after Agree the Agree button is gone",
                  harness.count_pixels(ready, lambda p: p[:3] != BACKGROUND, AGREE_BELOW_RING) == 0)
    logo = masked_pixels(ready, LOGO_MASK)
    results.check("the Install button shows the white logo",
                  sum(map(white, logo)) >= 0.8 * len(logo), f"{sum(map(white, logo))} of {len(logo)} white")
    angle, distance = ring_angle(ready)
    results.check("the ring stands upright", min(angle, PERIOD - angle) <= 1 and distance < 15,
                  f"{angle} degrees, mean grey difference {distance:.1f}")

    # --- hovering the Install button turns the ring clockwise
    display.move_mouse(window, *CENTRE)
    time.sleep(0.2)
    x, y, w, h = display.geometry(window)
    turning = []
    hover_started = time.monotonic()
    while time.monotonic() - hover_started < 1.5:
        taken = time.monotonic()
        turning.append((taken, display.grab((x, y, x + w, y + h))))
    save(turning[0][1], "4-hovered")
    save(turning[-1][1], "5-hovered-later")
    logo = masked_pixels(turning[0][1], LOGO_MASK)
    grey = sum(1 for p in logo if all(abs(c - 128) <= 8 for c in p[:3]))
    results.check("the logo turns grey while hovered", grey >= 0.8 * len(logo), f"{grey} of {len(logo)} grey")

    # Angles are known modulo one period of the lettering; screenshots come
    # well within half a period of each other, so the nearest turn is the one.
    unwrapped = []
    for taken, image in turning:
        angle = ring_angle(image)[0]
        if unwrapped:
            step = (angle - unwrapped[-1][1]) % PERIOD
            angle = unwrapped[-1][1] + (step - PERIOD if step > PERIOD / 2 else step)
        unwrapped.append((taken, angle))
    steps = [b[1] - a[1] for a, b in zip(unwrapped, unwrapped[1:])]
    gaps = [b[0] - a[0] for a, b in zip(unwrapped, unwrapped[1:])]
    speed = (unwrapped[-1][1] - unwrapped[0][1]) / (unwrapped[-1][0] - unwrapped[0][0])
    results.check("hovering turns the ring clockwise, never back",
                  len(steps) >= 3 and all(s >= 0 for s in steps) and sum(steps) > 0
                  and max(gaps) * DEGREES_PER_SECOND < PERIOD / 2,
                  f"steps {[round(s, 1) for s in steps]} degrees, {max(gaps):.2f} s apart at most")
    results.check("at about 109 degrees per second",
                  0.75 * DEGREES_PER_SECOND <= speed <= 1.1 * DEGREES_PER_SECOND, f"{speed:.0f} degrees/s")

    # --- leaving stops it where it is
    display.move_mouse(window, *NEUTRAL)
    time.sleep(0.3)
    left = display.client_image(window)
    time.sleep(0.5)
    later = display.client_image(window)
    save(later, "6-left")
    moved = harness.pixel_difference(Image.composite(left, Image.new("RGBA", left.size), RING_MASK),
                                     Image.composite(later, Image.new("RGBA", later.size), RING_MASK))
    results.check("after the mouse leaves the ring stands still", moved == 0,
                  f"{moved} ring pixels changed in 0.5 s")
    results.check("the logo is white again", sum(map(white, masked_pixels(later, LOGO_MASK))) >= 0.8 * len(logo))


try:
    with VirtualDisplay() as display:
        started = time.monotonic()
        app = Program(display, [program], {"XDG_RUNTIME_DIR": runtime})
        try:
            window = display.wait_for_window()
            if results.check("the window appears", window):
                exercise(display, window, started, time.monotonic())
                display.key(window, "alt+F4")
                app.wait(10)
            else:
                print(app.output())
        finally:
            app.stop()
finally:
    harness.remove_tree(runtime)
print(f"screenshots in {shots}")
results.finish()
