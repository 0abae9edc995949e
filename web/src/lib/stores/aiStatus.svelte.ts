export class AiStatusStore {
  showChat = $state(false);
  aiModelReady = $state(false);
  aiModelLoading = $state(true);
  aiModelError = $state('');
}

export const aiStatus = new AiStatusStore();
