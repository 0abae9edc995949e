import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { i18n } from '$lib/i18n/i18n.svelte';
import { ui } from '$lib/stores/ui.svelte';
import LeaveDialog from '$lib/shell/LeaveDialog.svelte';
import GuideDrawer from '$lib/views/guide/GuideDrawer.svelte';

const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
const press = (key: string, shiftKey = false) =>
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));

let target: HTMLElement;
let opener: HTMLButtonElement;

beforeEach(() => {
  i18n.language = 'en';
  target = document.createElement('div');
  opener = document.createElement('button');
  document.body.append(opener, target);
  opener.focus();
});

afterEach(() => {
  target.remove();
  opener.remove();
});

describe('focus in drawers and dialogs', () => {
  it('moves into a drawer, cycles inside it, closes on Escape and returns to the opener', async () => {
    ui.showGuide = true;
    const drawer = mount(GuideDrawer, { target });
    flushSync();
    await frame();
    const panel = target.querySelector<HTMLElement>('[role=dialog]')!;
    expect(panel.contains(document.activeElement)).toBe(true);
    // One control inside: Tab and Shift+Tab stay on it.
    press('Tab');
    expect(panel.contains(document.activeElement)).toBe(true);
    press('Tab', true);
    expect(panel.contains(document.activeElement)).toBe(true);

    press('Escape');
    expect(ui.showGuide).toBe(false);
    await unmount(drawer);
    expect(document.activeElement).toBe(opener);
  });

  it('takes back a focus that fell out of the drawer to the page: Tab returns into it', async () => {
    ui.showGuide = true;
    const drawer = mount(GuideDrawer, { target });
    flushSync();
    await frame();
    const panel = target.querySelector<HTMLElement>('[role=dialog]')!;
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    for (const shiftKey of [false, true]) {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }));
      expect(panel.contains(document.activeElement), `shift ${shiftKey}`).toBe(true);
      (document.activeElement as HTMLElement).blur();
    }
    await unmount(drawer);
  });

  it('closes a drawer on an Escape pressed before the drawer took the focus', async () => {
    ui.showGuide = true;
    const drawer = mount(GuideDrawer, { target });
    flushSync();
    expect(document.activeElement).toBe(opener);
    press('Escape');
    expect(ui.showGuide).toBe(false);
    await unmount(drawer);
    expect(document.activeElement).toBe(opener);
  });

  it('puts the unsaved-text question on "Keep editing", and Escape answers it with staying', async () => {
    let moved = false;
    const release = ui.guardLeaving(() => true);
    ui.leave(() => (moved = true));
    const dialog = mount(LeaveDialog, { target });
    flushSync();
    await frame();
    expect(document.activeElement?.textContent).toBe('Keep editing');
    press('Escape');
    flushSync();
    expect(ui.pendingLeave).toBeNull();
    expect(moved).toBe(false);
    expect(target.querySelector('[role=alertdialog]')).toBeNull();
    await unmount(dialog);
    release();
    expect(document.activeElement).toBe(opener);
  });
});
