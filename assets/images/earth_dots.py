#!/usr/bin/env python3
"""Writes earth_dots.svg: a globe drawn as a grid of dots, the land a little brighter.

The land masses are rough ellipses in latitude and longitude; the picture is a backdrop,
not a map. Run it again after changing the numbers: python3 earth_dots.py > earth_dots.svg
"""
import math

SIZE = 960          # width and height of the picture
RADIUS = 440        # of the globe
STEP = 4.2          # degrees between dots
TILT = math.radians(18)
TURN = math.radians(-25)

# (latitude, longitude, half-height, half-width) in degrees
LAND = [
    (50, 15, 16, 28), (60, 70, 16, 55), (35, 90, 18, 30), (20, 78, 10, 9),
    (5, 20, 28, 18), (-20, 25, 14, 12), (45, -100, 18, 30), (60, -110, 12, 35),
    (20, -100, 8, 12), (-10, -58, 20, 16), (-35, -65, 14, 8), (-25, 135, 11, 17),
    (72, -40, 8, 14), (35, 138, 8, 5), (0, 112, 6, 16),
]


def on_land(lat, lon):
    for clat, clon, dlat, dlon in LAND:
        dl = (lon - clon + 180) % 360 - 180
        if (lat - clat) ** 2 / dlat ** 2 + dl ** 2 / dlon ** 2 <= 1:
            return True
    return False


def main():
    dots = []
    lat = -90 + STEP / 2
    while lat < 90:
        ring = max(1, round(360 * math.cos(math.radians(lat)) / STEP))
        for k in range(ring):
            lon = -180 + 360 * k / ring
            phi, lam = math.radians(lat), math.radians(lon) + TURN
            x = math.cos(phi) * math.sin(lam)
            y = math.sin(phi)
            z = math.cos(phi) * math.cos(lam)
            # tilt the axis towards the viewer
            y, z = y * math.cos(TILT) - z * math.sin(TILT), y * math.sin(TILT) + z * math.cos(TILT)
            if z <= 0:
                continue
            land = on_land(lat, lon)
            alpha = (0.30 if land else 0.07) * (0.35 + 0.65 * z)
            r = (2.6 if land else 1.9) * (0.55 + 0.45 * z)
            cx = SIZE / 2 + RADIUS * x
            cy = SIZE / 2 - RADIUS * y
            dots.append(f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="{r:.2f}" fill-opacity="{alpha:.3f}"/>')
        lat += STEP
    print(f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">')
    print('<g fill="#FFFFFF">')
    print('\n'.join(dots))
    print('</g>')
    print('</svg>')


if __name__ == '__main__':
    main()
