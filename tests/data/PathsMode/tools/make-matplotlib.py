import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import matplotlib.patches as mp
import numpy as np
plt.rcParams['svg.hashsalt'] = 'fixed'
plt.rcParams['svg.fonttype'] = 'path'
def save(fig, stem):
    for ext in ("svg", "pdf", "eps"):
        fig.savefig(f"{stem}.{ext}", transparent=True, metadata={'Creator': None, 'Date': None} if ext != 'eps' else None)
# Overlapping patches, one translucent, a hatched-free polygon, and an arc (wedge).
fig = plt.figure(figsize=(2, 1.5))
ax = fig.add_axes([0, 0, 1, 1]); ax.set_axis_off(); ax.set_xlim(0, 4); ax.set_ylim(0, 3)
ax.add_patch(mp.Circle((1.2, 1.5), 0.9, color="tab:blue"))
ax.add_patch(mp.Rectangle((1.5, 0.5), 1.5, 1.2, color="tab:orange"))
ax.add_patch(mp.Wedge((2.8, 2.0), 0.8, 30, 300, color="tab:green"))
ax.add_patch(mp.Polygon([[0.2, 0.2], [1.0, 0.3], [0.5, 1.0]], closed=True, color="tab:red"))
save(fig, "mpl-shapes")
# Markers: 'x' and '+' are open stroked paths; 'o' filled and stroked.
fig = plt.figure(figsize=(2, 1.5))
ax = fig.add_axes([0, 0, 1, 1]); ax.set_axis_off(); ax.set_xlim(0, 4); ax.set_ylim(0, 3)
ax.scatter([0.5, 1.2, 2.0], [0.6, 2.2, 1.1], marker="x", s=60, c="k")
ax.scatter([2.6, 3.3, 1.0], [2.4, 0.7, 1.5], marker="+", s=60, c="tab:red")
ax.scatter([3.0, 1.8], [1.6, 2.6], marker="o", s=40)
save(fig, "mpl-markers")
# Line plot: 0.8 pt lines, round caps/joins from rcParams, a dashed line.
fig = plt.figure(figsize=(2.4, 1.6))
ax = fig.add_axes([0.05, 0.05, 0.9, 0.9]); ax.set_xticks([]); ax.set_yticks([])
x = np.linspace(0, 6.28, 40)
ax.plot(x, np.sin(x), lw=0.8)
ax.plot(x, np.cos(x), lw=1.5, ls="--")
save(fig, "mpl-lines")
