// Holds the login hero still at the frame asked for (arguments[0]) in whichever browser runs it
// (chromium for the reference pictures, the real window through WebDriver), so that two browsers show
// the same picture of it: the clock's time source is stopped and set to that frame, the page's CSS
// animations are paused at their start, the text is set in one font that both find on this machine
// (each engine picks its own face for the page's font list, which changes the chips' widths), and the
// drifting aurora behind the hero is hidden (the engines place that picture a little differently).
// Calls the last argument with the frame shown, or an error text.
const target = arguments[0];
const done = arguments[arguments.length - 1];
const stage = document.querySelector('.hero-stage');
const shown = () => Number(stage.getAttribute('data-frame'));
const frames = (count) =>
  new Promise((resolve) => {
    const next = () => (count-- <= 0 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  });
// Waits until the stage has shown the same frame three display frames in a row.
const settled = async () => {
  for (let last = shown(), same = 0; same < 3; ) {
    await frames(1);
    same = shown() === last ? same + 1 : 0;
    last = shown();
  }
};
// Waits (at most about two seconds of display frames) until the stage shows `frame`.
const showing = async (frame) => {
  for (let i = 0; i < 120 && shown() !== frame; i++) await frames(1);
  return shown() === frame;
};
(async () => {
  if (!stage) return done('no hero stage');
  document.documentElement.style.setProperty('--font-body', "'Noto Sans CJK SC', sans-serif");
  const aurora = document.querySelector('.brand-aurora');
  if (aurora) aurora.style.display = 'none';
  for (const animation of document.getAnimations()) {
    animation.pause();
    animation.currentTime = 0;
  }
  // The clock reads performance.now on every display frame: held, it counts no further.
  const step = 1000 / 60;
  if (window.__heldHeroTime === undefined) {
    window.__heldHeroTime = performance.now();
    Object.defineProperty(performance, 'now', { configurable: true, value: () => window.__heldHeroTime });
    await settled();
    // Where the held time lies within its frame: moved to a quarter from the frame's start or end, a
    // whole number of frames later it lands inside the frame wanted, clear of both edges.
    const at = shown();
    window.__heldHeroTime += step / 2;
    await settled();
    window.__heldHeroTime += shown() === at ? -step / 4 : -(3 * step) / 4;
    await settled();
  }
  window.__heldHeroTime += (target - shown()) * step;
  if (!(await showing(target))) return done(`the hero shows frame ${shown()}, not ${target}`);
  await document.fonts.ready;
  await frames(2);
  done(shown());
})();
